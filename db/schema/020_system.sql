-- The system component's tables: the installation's users, folders, tax codes with their
-- details, withholding tables and related codes, new-hire reporting set-ups and state rules,
-- banks and printers.

CREATE TABLE dbo.SUser (
    userName varchar(64) NOT NULL PRIMARY KEY,
    fullName varchar(100) NULL,
    isAdmin int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- Folders of the installation by name; a path ends with a separator.
CREATE TABLE dbo.SFolder (
    folderName varchar(32) NOT NULL PRIMARY KEY,
    path varchar(260) NOT NULL
)
GO

CREATE TABLE dbo.STaxCode (
    tcode varchar(10) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    taxType varchar(10) NULL,
    state char(2) NULL,
    defaultPriority int NOT NULL DEFAULT 0,
    isStateWithholding int NOT NULL DEFAULT 0,
    isFederalWithholding int NOT NULL DEFAULT 0,
    isLocalWithholding int NOT NULL DEFAULT 0,
    isFICA int NOT NULL DEFAULT 0,
    isFederal int NOT NULL DEFAULT 0,
    unemployment int NOT NULL DEFAULT 0,
    -- Filing statuses the code takes, comma separated ("S,M,H"); empty when it uses none.
    filingStatuses varchar(60) NULL,
    defaultFilingStatus varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- What a tax code allows from a start date on.
CREATE TABLE dbo.STaxCodeDetail (
    tcode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    allowsExemptions int NOT NULL DEFAULT 0,
    allowsExemptions2 int NOT NULL DEFAULT 0,
    relatedTaxesRequired int NOT NULL DEFAULT 0,
    allowsAddlIncomeDeductions int NOT NULL DEFAULT 0,
    allowsTaxCredits int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (tcode, startDate)
)
GO

-- Withholding table rows of a tax code by filing status, from a start date on.
CREATE TABLE dbo.STaxTable (
    tcode varchar(10) NOT NULL,
    filingStatus varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    methodCode varchar(10) NULL,
    rate float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (tcode, filingStatus, startDate)
)
GO

-- Codes that go with a tax code (an employer's share with the employee's, a state's
-- unemployment with its withholding), over a span of dates.
CREATE TABLE dbo.STaxCodeRelated (
    tcode varchar(10) NOT NULL,
    relatedTcode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    PRIMARY KEY (tcode, relatedTcode, startDate)
)
GO

CREATE TABLE dbo.SNewHireSetup (
    code varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    state char(2) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.SNewHireStateRule (
    state char(2) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NOT NULL,
    reportable int NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (state, startDate)
)
GO

CREATE TABLE dbo.SBank (
    transit varchar(9) NOT NULL PRIMARY KEY,
    bankName varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.SPrinter (
    printerCode varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    physicalPrinter varchar(128) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
