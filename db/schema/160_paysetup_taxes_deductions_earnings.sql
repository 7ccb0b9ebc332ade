-- An employee's recurring deductions (EDed), recurring earnings and fringe benefits (EFringe)
-- and tax set-up (ETax), each row under its employee (co, ID) and dated by startDate/endDate.

CREATE TABLE dbo.EDed (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    dcode varchar(10) NOT NULL,
    calcCode varchar(10) NULL,
    tabled int NOT NULL DEFAULT 0,
    rate float NOT NULL DEFAULT 0,
    startDate datetime NULL,
    endDate datetime NULL,
    cc1 varchar(20) NULL,
    cc2 varchar(20) NULL,
    cc3 varchar(20) NULL,
    cc4 varchar(20) NULL,
    cc5 varchar(20) NULL,
    jobCode varchar(20) NULL,
    otc1 varchar(10) NULL,
    otc2 varchar(10) NULL,
    otc3 varchar(10) NULL,
    goal float NOT NULL DEFAULT 0,
    paidTowardsGoal float NOT NULL DEFAULT 0,
    frequency varchar(10) NULL,
    lastDate datetime NULL,
    annualMaximum float NOT NULL DEFAULT 0,
    minimum float NOT NULL DEFAULT 0,
    maximum float NOT NULL DEFAULT 0,
    agency varchar(30) NULL,
    miscInfo varchar(60) NULL,
    arrear float NOT NULL DEFAULT 0,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    bankAccount3rdParty varchar(20) NULL,
    bankTransit3rdParty varchar(20) NULL,
    prenoteDate datetime NULL,
    bankChecking int NOT NULL DEFAULT 1,
    priority int NOT NULL DEFAULT 0,
    thirdPartyID varchar(30) NULL
)
GO

CREATE INDEX IX_EDed_Employee ON dbo.EDed (co, ID, dcode)
GO

CREATE TABLE dbo.EFringe (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    ecode varchar(10) NOT NULL,
    calcCode varchar(10) NULL,
    rateCode varchar(10) NULL,
    tabled int NOT NULL DEFAULT 0,
    units float NOT NULL DEFAULT 0,
    rate float NOT NULL DEFAULT 0,
    ratePer varchar(10) NULL,
    amount float NOT NULL DEFAULT 0,
    startDate datetime NULL,
    endDate datetime NULL,
    cc1 varchar(20) NULL,
    cc2 varchar(20) NULL,
    cc3 varchar(20) NULL,
    cc4 varchar(20) NULL,
    cc5 varchar(20) NULL,
    jobCode varchar(20) NULL,
    otc1 varchar(10) NULL,
    otc2 varchar(10) NULL,
    otc3 varchar(10) NULL,
    goal float NOT NULL DEFAULT 0,
    paidTowardsGoal float NOT NULL DEFAULT 0,
    frequency varchar(10) NULL,
    lastDate datetime NULL,
    annualMaximum float NOT NULL DEFAULT 0,
    minimum float NOT NULL DEFAULT 0,
    maximum float NOT NULL DEFAULT 0,
    agency varchar(30) NULL,
    miscInfo varchar(60) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    thirdPartyID varchar(30) NULL
)
GO

CREATE INDEX IX_EFringe_Employee ON dbo.EFringe (co, ID, ecode)
GO

CREATE TABLE dbo.ETax (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    tcode varchar(10) NOT NULL,
    filingStatus varchar(10) NULL,
    exemptions float NOT NULL DEFAULT 0,
    exemptions2 float NOT NULL DEFAULT 0,
    overrideTaxCalc int NOT NULL DEFAULT 0,
    defaultTax int NOT NULL DEFAULT 0,
    reciprocal varchar(10) NULL,
    additionalAmount float NOT NULL DEFAULT 0,
    additionalPercentage float NOT NULL DEFAULT 0,
    lowWageCredit int NOT NULL DEFAULT 0,
    specialCheckCalc varchar(10) NULL,
    priority int NOT NULL DEFAULT 0,
    startDate datetime NULL,
    endDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    percentofgross float NOT NULL DEFAULT 0,
    relatedEETax varchar(10) NULL,
    relatedERTax varchar(10) NULL,
    requireTaxable int NOT NULL DEFAULT 0,
    addlIncome float NOT NULL DEFAULT 0,
    addlDeductions float NOT NULL DEFAULT 0,
    taxCredits float NOT NULL DEFAULT 0,
    exemptions3 float NOT NULL DEFAULT 0,
    -- The federal withholding certificate of an employee tax: the year of the employee's Form W-4
    -- (0: not given) and its Step 2 checkbox (1: checked). The withholding calculation reads them
    -- through the tax's CalcExemptions2 and CalcExemptions3.
    w4Year int NOT NULL DEFAULT 0,
    w4Step2 int NOT NULL DEFAULT 0
)
GO

CREATE INDEX IX_ETax_Employee ON dbo.ETax (co, ID, tcode)
GO

-- The employee tax order reads the system tax codes under this name: employee taxes (those the
-- employee pays, withholding included) first, then by the agency the tax is deposited with
-- (federal taxes, with no state, before state and local ones).
CREATE VIEW dbo.staxcodes AS
SELECT tcode,
       CASE WHEN taxType = 'EE' OR isFederalWithholding = 1 OR isStateWithholding = 1
                 OR isLocalWithholding = 1 THEN 1 ELSE 0 END AS eeTax,
       ISNULL(state, '') AS depositwith
FROM dbo.STaxCode
GO
