-- Brings an older database up to date: the columns that db/schema/234_ach_transactions.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- ACH transactions and ACH files: the columns an ACH transfer carries into a NACHA entry, the ACH
-- set-ups that describe the bank and the file, the file each ACH batch was written to, the block
-- flags of the generation step and the procedure that makes a payroll's ACH transfers.
--
-- An ACH transfer (CAchTransfers) is one money movement of one payroll. The generation step
-- writes them with no achBatch; an ACH batch gathers transfers (achBatch) and the file step
-- writes them in seq order, saving each one's traceNumber together with the batch's
-- CAchTransfersFile row. The tax code of a tax payment is its identification (the record's ID).
-- Each column is added only when the table does not have it yet.
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD seq int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD transCode varchar(4) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD transit varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD account varchar(40) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD name varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD entryType varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD discretionary varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD addendum varchar(80) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD effectiveDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD debitAmount money NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD creditAmount money NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD skipFlag int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD accountID varchar(36) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD achMemo varchar(40) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD processId int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD country varchar(3) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD currency varchar(3) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD sourceGuid varchar(40) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfers ADD traceNumber varchar(15) NULL END TRY BEGIN CATCH END CATCH
-- The remittance of a payment carried in CTX addenda: a segment count, "*", then the X12 segments.
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD remittanceSegments varchar(4000) NULL END TRY BEGIN CATCH END CATCH
-- An employee's ACH addresses (addressType 'ACHAddress') abroad: the receiver's address of an IAT
-- entry to that country.
BEGIN TRY ALTER TABLE dbo.EAddress ADD country varchar(3) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAddress ADD foreignCity varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAddress ADD foreignProvince varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAddress ADD foreignPostalCode varchar(50) NULL END TRY BEGIN CATCH END CATCH
-- The name a state's tax agency knows the company by in ACH tax payments (a company tax code).
BEGIN TRY ALTER TABLE dbo.CTax ADD achName varchar(22) NULL END TRY BEGIN CATCH END CATCH
-- Whether a payroll's ACH transactions are blocked (1); the run type's flag stands in for the
-- entry's when its overridesBlocks is not 0.
BEGIN TRY ALTER TABLE dbo.CCalendar ADD blockAch int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD blockAch int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH

-- The bank account an agency paid by ACH (payMethod 'ACH') receives its payments in.
BEGIN TRY ALTER TABLE dbo.CAgency ADD achTransit varchar(9) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAgency ADD achAccount varchar(20) NULL END TRY BEGIN CATCH END CATCH
-- A batch's file row keeps the file's text, and whether the file is in place (a row saved before
-- these columns names a file that was put in place).
BEGIN TRY ALTER TABLE dbo.CAchTransfersFile ADD content varchar(max) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAchTransfersFile ADD published int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
