-- Brings an older database up to date: the columns the preparers of the W-2 wage file took after
-- their table was first made. A fresh database has them in its CREATE TABLE already; here each is
-- added only when the table does not have it yet, so the file can run again.

-- The software vendor code of the wage file's submitter record.
BEGIN TRY ALTER TABLE dbo.SPreparer ADD vendorCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
