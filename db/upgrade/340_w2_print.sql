-- Brings an older database up to date: the columns that the W-2 print run added to the year-end
-- tables of 270_yearend.sql. A fresh database has them in its CREATE TABLEs already; here each is
-- added only when the table does not have it yet, so the file can run again.

-- When a form was last printed.
BEGIN TRY ALTER TABLE dbo.CTaxForm ADD printedDate datetime NULL END TRY BEGIN CATCH END CATCH
-- A tax-form process's publish and print marks.
BEGIN TRY ALTER TABLE dbo.STaxFormProcess ADD published int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxFormProcess ADD publishTime datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxFormProcess ADD printTime datetime NULL END TRY BEGIN CATCH END CATCH
-- The tax-form process's completion, marked by the 1099 printer.
BEGIN TRY ALTER TABLE dbo.STaxFormProcess ADD completed int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxFormProcess ADD completedDate datetime NULL END TRY BEGIN CATCH END CATCH
-- The sort order a company's W-2 address imposes.
BEGIN TRY ALTER TABLE dbo.CAddress ADD sortOverride int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAddress ADD sortOrder varchar(200) NULL END TRY BEGIN CATCH END CATCH
-- The 1099 forms' own company settings.
BEGIN TRY ALTER TABLE dbo.CTaxFormSettings ADD completeCopyType int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxFormSettings ADD onlineCheck int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxFormSettings ADD mostRecentlyPaidOnly int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxFormSettings ADD consolidationCompany varchar(10) NULL END TRY BEGIN CATCH END CATCH
