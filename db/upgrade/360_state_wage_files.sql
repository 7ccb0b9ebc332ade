-- Brings an older database up to date: the columns that db/schema/360_state_wage_files.sql names.

-- The employer's type of employment, tax type code, ended business, second name and contact.
BEGIN TRY ALTER TABLE dbo.Company ADD employmentCode varchar(1) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD taxTypeCode varchar(1) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD terminatingBusiness int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD alternateName varchar(100) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD contactName varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD contactPhone varchar(30) NULL END TRY BEGIN CATCH END CATCH
-- A tax record's second identifier, registered name, employee record code and payment method.
BEGIN TRY ALTER TABLE dbo.CTax ADD alternateAccountNumber varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD nameOverride varchar(100) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD employeeRecordCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD paymentMethod varchar(20) NULL END TRY BEGIN CATCH END CATCH
-- The preparer's transmitter identifier and second contact.
BEGIN TRY ALTER TABLE dbo.SPreparer ADD agentIdentifier varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPreparer ADD altContact varchar(60) NULL END TRY BEGIN CATCH END CATCH
GO
-- The preparer's settings per state wage file.
IF OBJECT_ID('dbo.SPreparerTax') IS NULL
CREATE TABLE dbo.SPreparerTax (
    preparerCode varchar(20) NOT NULL,
    taxCode varchar(20) NOT NULL,
    stateValue1 varchar(60) NULL,
    stateValue2 varchar(60) NULL,
    stateValue3 varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (preparerCode, taxCode)
)
GO
