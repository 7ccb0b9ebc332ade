-- Brings an older database up to date: the columns that db/schema/034_billing_and_run_types.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The ledger's second amount (an invoice's charge on its amount).
BEGIN TRY ALTER TABLE dbo.SBGLEntry ADD amount2 float NULL END TRY BEGIN CATCH END CATCH

-- Whether a payroll that paid nobody is billed.
BEGIN TRY ALTER TABLE dbo.CBillingInfo ADD billZeroPayroll int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
