-- Brings an older database up to date: the columns that db/schema/238_transfer_ledger.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The service bureau (SServiceBureau) the company's transfer checks are payable to.
BEGIN TRY ALTER TABLE dbo.Company ADD sbCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
