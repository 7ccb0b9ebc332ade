-- Brings an older database up to date: the columns that db/schema/235_deposit_schedules.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- A frequency definition's due date counted from the end of a later month, and the closed days
-- past which it moves forward.
BEGIN TRY ALTER TABLE dbo.STaxFrequencyDueDate ADD dueMonths int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxFrequencyDueDate ADD closedDays varchar(10) NULL END TRY BEGIN CATCH END CATCH
