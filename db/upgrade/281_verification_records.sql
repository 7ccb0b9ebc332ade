-- Brings an older database up to date: the columns that db/schema/281_verification_records.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- 1: the company's payrolls are verified by their SQL tests before they are processed.
BEGIN TRY ALTER TABLE dbo.Company ADD verifyPayroll int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH

-- 1: payrolls of the run type skip the SQL verification tests.
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD blockVerification int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
