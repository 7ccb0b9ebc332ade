-- EFT debit payment files: the tax payment checks of a released batch carry the batch's stamp
-- (printDate) and the line prepared for their upload file (fileRecord); the installation's payment
-- methods say which methods are comma-separated and give their header and trailer lines; the
-- internal reports hold the definitions their print jobs start from.
-- The two columns are in the table's CREATE TABLE (db/upgrade adds them to an older database); the
-- index the batch is found by is made only when the table does not have it.
BEGIN TRY
    CREATE INDEX CMiscCheckHist_printDate ON dbo.CMiscCheckHist (printDate)
END TRY
BEGIN CATCH
END CATCH
GO

-- A payment method by name: format "CSV" marks a comma-separated method; headerLine is written
-- when its file is made, trailerLine when it is closed (each only when not empty).
IF OBJECT_ID('dbo.SEftPaymentMethod') IS NULL
CREATE TABLE dbo.SEftPaymentMethod (
    methodName varchar(40) NOT NULL PRIMARY KEY,
    format varchar(10) NULL,
    headerLine varchar(1000) NULL,
    trailerLine varchar(1000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The internal reports: a report's code, its name and the packed property block its print jobs
-- start from.
IF OBJECT_ID('dbo.SReport') IS NULL
CREATE TABLE dbo.SReport (
    reportCode varchar(20) NOT NULL PRIMARY KEY,
    description varchar(100) NULL,
    properties varchar(4000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
IF NOT EXISTS (SELECT 1 FROM SReport WHERE reportCode = 'RP_950_3103')
INSERT INTO SReport (reportCode, description, properties)
VALUES ('RP_950_3103', 'EFT Debit Transactions Report', '')
GO
