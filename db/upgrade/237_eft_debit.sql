-- Brings an older database up to date: the columns that db/schema/237_eft_debit.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The EFT debit batch a tax payment is released in (its print date) and the record written for it.
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD printDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD fileRecord varchar(4000) NULL END TRY BEGIN CATCH END CATCH
