-- Brings an older database up to date: the columns that db/schema/270_yearend.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The company's employer facts for the year-end forms.
BEGIN TRY ALTER TABLE dbo.Company ADD federalId varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD address1 varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD address2 varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD city varchar(40) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD zip varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD phone varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD employerKind varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD w2Include3PSP int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- A company tax's employer account number, and whether it is reported as a local tax.
BEGIN TRY ALTER TABLE dbo.CTax ADD taxId varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD localFlag int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- A deduction code's W-2 box code ("12AA", "12BB", ...).
BEGIN TRY ALTER TABLE dbo.CDed ADD w2Box varchar(10) NULL END TRY BEGIN CATCH END CATCH

-- The code the year-end forms know a tax by, and the company that reports with its parent.
BEGIN TRY ALTER TABLE dbo.STaxCode ADD yearEndCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD consolidationOption int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The W-2's federal boxes and its box 14 lines on the tax-form record.
BEGIN TRY ALTER TABLE dbo.CTaxForm ADD federalData text NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxForm ADD box14Data text NULL END TRY BEGIN CATCH END CATCH
-- A 1099 field's box on the form.
BEGIN TRY ALTER TABLE dbo.S1099Field ADD fieldCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
-- A 1099 field's kind of value.
BEGIN TRY ALTER TABLE dbo.S1099Field ADD dataType varchar(20) NULL END TRY BEGIN CATCH END CATCH
