-- Brings an older database up to date: the columns that db/schema/225_post_calculation.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

BEGIN TRY ALTER TABLE dbo.Company ADD payrollFlags int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD otPremium int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
