-- Brings an older database up to date: the columns that db/schema/021_tax_tables.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

BEGIN TRY ALTER TABLE dbo.STaxTable ADD formula varchar(12) NOT NULL DEFAULT 'NONE' END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD wageBasis varchar(4) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD amount1 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD amount2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD amount3 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD baseAmount float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD percentage float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD rate2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD baseTax float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD wageLimit float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD roundingDigits int NOT NULL DEFAULT 2 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD params varchar(4000) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD schedules varchar(2000) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxTable ADD source varchar(1000) NULL END TRY BEGIN CATCH END CATCH
