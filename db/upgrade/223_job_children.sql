-- Brings an older database up to date: the columns that db/schema/223_job_children.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- How far a running job's step is, in percent, as its worker last wrote it (NULL: not told).
BEGIN TRY ALTER TABLE dbo.SJob ADD progress int NULL END TRY BEGIN CATCH END CATCH
