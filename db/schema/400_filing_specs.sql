-- The filing specifications: VBScript programs that turn a quarter's wage data into an agency's
-- electronic filing (the e-file step) or a new-hire report. A specification is found by its
-- category ("EFILE", "NEWHIRE", ...), its name (for e-files the task code of the filing) and the
-- date it is in force on (startDate to endDate; an open end is 2100-12-31). batchSize is the most
-- keyed reports one batch folder holds (0: no limit), fileSize whether the reports are grouped
-- at all (above 0), batchArchive and reportArchive ("zip" or empty) whether batch folders and
-- per-report folders are packed into archives. script is the program; Label names it to users.
CREATE TABLE dbo.SSpec (
    specId uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    name varchar(40) NOT NULL,
    category varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NOT NULL DEFAULT ('2100-12-31'),
    Label varchar(80) NULL,
    batchSize int NOT NULL DEFAULT 0,
    fileSize int NOT NULL DEFAULT 0,
    batchArchive varchar(10) NULL,
    reportArchive varchar(10) NULL,
    script text NULL
)
GO
CREATE INDEX ix_SSpec_name ON dbo.SSpec (category, name, startDate)
GO

-- Whether an e-file task definition also lists the employees of a company that paid no wages in
-- the quarter (1), through the zero-pays employee procedure.
BEGIN TRY ALTER TABLE dbo.STaxTaskDef ADD includeZeroPays int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
GO
