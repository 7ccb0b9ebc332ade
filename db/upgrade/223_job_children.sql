-- Brings an older database up to date: the columns that db/schema/223_job_children.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- How far a running job's step is, in percent, as its worker last wrote it (NULL: not told).
BEGIN TRY ALTER TABLE dbo.SJob ADD progress int NULL END TRY BEGIN CATCH END CATCH
-- The time before which no worker takes the job, apart from the time a try started (startTime).
BEGIN TRY ALTER TABLE dbo.SJob ADD startAfter datetime NULL END TRY BEGIN CATCH END CATCH
-- The clock the job runs with (VOSK_CLOCK of the process that queued it) and its seconds from the
-- system's clock.
BEGIN TRY ALTER TABLE dbo.SJob ADD clock varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SJob ADD clockShift int NULL END TRY BEGIN CATCH END CATCH
