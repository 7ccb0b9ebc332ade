-- Brings an older database up to date: the columns that db/schema/236_tax_deposits.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

BEGIN TRY ALTER TABLE dbo.CTaxLiability ADD depositId varchar(40) NULL END TRY BEGIN CATCH END CATCH
-- The code a tax is deposited with (empty: its own), on the system's code and the company's.
BEGIN TRY ALTER TABLE dbo.STaxCode ADD depositWith varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD depositWith varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD exempt int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- A tax code's dated rules: the company's own deposit-with code may regroup it
-- (allowGroupWithOverride), its deposits are made with the quarterly returns
-- (doneWithQuarterlies), and the number the due date is figured with (dueDateParameter).
BEGIN TRY ALTER TABLE dbo.STaxCodeDetail ADD allowGroupWithOverride int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxCodeDetail ADD doneWithQuarterlies int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxCodeDetail ADD dueDateParameter int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
-- A payroll's deposit flags: deposits blocked, the day's deposits made again together, the last
-- payroll of the year, a California credit deposited whatever the rules say. The run type's
-- flags stand in for the entry's when its overridesBlocks is not 0.
BEGIN TRY ALTER TABLE dbo.CCalendar ADD taxDepositBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD redoDayDeposits int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD lastPayrollOfYear int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD forceCreditDeposit int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD taxDepositBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD redoDayDeposits int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- A tax deposit check the removal passes over (1), and the tax payment transfers: the tax code
-- they pay (identification), the check they pay (reference) and their entry description.
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD passOver int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD entrydesc varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD identification varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD reference varchar(40) NULL END TRY BEGIN CATCH END CATCH
