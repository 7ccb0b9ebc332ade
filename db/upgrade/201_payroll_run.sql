-- Brings an older database up to date: the columns that db/schema/201_payroll_run.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- Marks a company's deduction and earning codes that history paychecks use.
BEGIN TRY ALTER TABLE dbo.CDed ADD inHistory int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD inHistory int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
