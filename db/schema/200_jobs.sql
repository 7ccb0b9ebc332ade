-- The log of each job the job runner ran: one row per message the step wrote (title, action,
-- item, info, warning, error, popup) and its result, in the order written.
--
-- A line is keyed by its job's number and its own (whole numbers, compared as such): a key of the
-- job's identifier, a text compared blind to case, cost each line's insert two seeks of 36
-- characters compared so, and a step writes thousands of lines. The line keeps the identifier for
-- those who read a job's log by it.
--
-- Runs again on any database (db/README.md): a log made before its lines were keyed by number is
-- moved into the table as it is now, each line kept with its number and time:
--   vosk-sql [--dsn NAME] db/schema/200_jobs.sql

-- Each job's number in the log, given when the job writes its first line (a job's identifier in
-- any case or spelling the database takes as the same names one job).
IF OBJECT_ID('dbo.SJobNumber') IS NULL
CREATE TABLE dbo.SJobNumber (
    jobNo int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    job uniqueidentifier NOT NULL UNIQUE
)
GO

-- A log keyed by the job's identifier: its jobs numbered and its lines set aside with their
-- numbers, in one transaction, before the table is made again below.
DECLARE @keyedByText int = 0
IF OBJECT_ID('dbo.SJobLog') IS NOT NULL
BEGIN
    BEGIN TRY
        UPDATE dbo.SJobLog SET jobNo = jobNo WHERE 1 = 0
    END TRY
    BEGIN CATCH
        SET @keyedByText = 1
    END CATCH
END
IF @keyedByText = 1
BEGIN
    BEGIN TRANSACTION
    INSERT INTO dbo.SJobNumber (job)
    SELECT l.job FROM dbo.SJobLog l
    WHERE NOT EXISTS (SELECT 1 FROM dbo.SJobNumber n WHERE n.job = l.job)
    GROUP BY l.job
    SELECT l.job, l.seq, l.kind, l.text, l.logged, n.jobNo
    INTO dbo.SJobLogBefore
    FROM dbo.SJobLog l INNER JOIN dbo.SJobNumber n ON n.job = l.job
    DROP TABLE dbo.SJobLog
    COMMIT TRANSACTION
END
GO

IF OBJECT_ID('dbo.SJobLog') IS NULL
CREATE TABLE dbo.SJobLog (
    job uniqueidentifier NOT NULL,
    seq int NOT NULL,
    kind varchar(10) NOT NULL,
    text varchar(4000) NULL,
    logged datetime NOT NULL DEFAULT (getdate()),
    jobNo int NOT NULL,
    PRIMARY KEY (jobNo, seq)
)
GO

-- The lines set aside above, back in the log.
IF OBJECT_ID('dbo.SJobLogBefore') IS NOT NULL
BEGIN
    BEGIN TRANSACTION
    INSERT INTO dbo.SJobLog (job, seq, kind, text, logged, jobNo)
    SELECT job, seq, kind, text, logged, jobNo FROM dbo.SJobLogBefore
    DROP TABLE dbo.SJobLogBefore
    COMMIT TRANSACTION
END
GO
