-- Brings an older database up to date: the columns that db/schema/251_cobra_benefit_packages.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

BEGIN TRY ALTER TABLE dbo.EBenefitPackageStatusDetail ADD CurrentStatus int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EBenefitPackageStatusDetail ADD DeclineReason varchar(255) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EBenefitPackageStatusDetail ADD EventType varchar(60) NULL END TRY BEGIN CATCH END CATCH
