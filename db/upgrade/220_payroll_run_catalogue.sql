-- Brings an older database up to date: the columns that db/schema/220_payroll_run_catalogue.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- 1 blocks the printing of checks with the payroll; a run type whose overridesBlocks is set puts
-- its own value in place of the entry's.
BEGIN TRY ALTER TABLE dbo.CCalendar ADD checkPrinting int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD checkPrinting int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
