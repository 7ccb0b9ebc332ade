-- Pay setup records of an employee: pay rates, 401(k) elections, check attributes,
-- prevailing-wage modifications, employee-type history and accrual balance snapshots; and the
-- workers' compensation rows of a paycheck. The system and company employee type tables that
-- the type history reads to find a period's ACA type are here as well.

CREATE TABLE dbo.ERate (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    rateCode varchar(10) NULL,
    salary float NULL,
    rate float NULL,
    ratePer varchar(10) NULL,
    ecode varchar(10) NULL,
    cc1 varchar(20) NULL,
    cc2 varchar(20) NULL,
    cc3 varchar(20) NULL,
    cc4 varchar(20) NULL,
    cc5 varchar(20) NULL,
    jobCode varchar(20) NULL,
    shift varchar(10) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    paygrade varchar(20) NULL,
    step varchar(20) NULL,
    changeReason varchar(60) NULL
)
GO

-- Rows of a paycheck: TRANS is the paycheck's identity, CALENDARID its payroll calendar entry.
CREATE TABLE dbo.EWorkComp (
    Trans varchar(40) NULL,
    cc1 varchar(20) NULL,
    cc2 varchar(20) NULL,
    cc3 varchar(20) NULL,
    cc4 varchar(20) NULL,
    cc5 varchar(20) NULL,
    jobCode varchar(20) NULL,
    wcc varchar(10) NULL,
    state varchar(2) NULL,
    totalHours float NULL,
    totalWages float NULL,
    subjectHours float NULL,
    subjectWages float NULL,
    rate float NULL,
    premiumAmount float NULL,
    rate2 float NULL,
    premiumAmount2 float NULL,
    expRate float NULL,
    adjustedAmount float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    expAmount float NULL,
    rate3 float NULL,
    amount3 float NULL,
    rate4 float NULL,
    amount4 float NULL,
    rate5 float NULL,
    amount5 float NULL,
    rate6 float NULL,
    amount6 float NULL,
    rate7 float NULL,
    amount7 float NULL,
    calendarId varchar(40) NULL,
    CO varchar(10) NULL
)
GO

CREATE TABLE dbo.E401k (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    fcode varchar(10) NULL,
    amountCode varchar(10) NULL,
    amount float NULL,
    fundSource varchar(20) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

-- checkAttributeID names the company's check attribute detail; it is also the row's identity
-- column, so it is not unique across employees and is no primary key.
CREATE TABLE dbo.ECheckAttribute (
    co varchar(10) NOT NULL,
    payType varchar(20) NULL,
    ID varchar(10) NOT NULL,
    checkAttributeID varchar(40) NULL,
    -- The row's own identity: checkAttributeID is shared by every employee assigned the detail
    -- (191_check_attribute_identity.sql gives one to rows stored without it).
    guidfield uniqueidentifier NULL
)
GO

CREATE TABLE dbo.EPWFringeModification (
    amount float NULL,
    co varchar(10) NOT NULL,
    EndDate datetime NULL,
    ForceToCash int NULL,
    ForceToFund int NULL,
    FringeID int NULL,
    ID varchar(10) NOT NULL,
    StartDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EPWProcessModification (
    AllJobs int NULL,
    co varchar(10) NOT NULL,
    DefaultRateGroup varchar(20) NULL,
    ID varchar(10) NOT NULL,
    AlwaysUseDefaultRateGroup int NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EInfoEmpTypeHistory (
    co varchar(10) NOT NULL,
    EmpType varchar(10) NULL,
    id varchar(10) NOT NULL,
    StartDate datetime NULL,
    EndDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

-- The balances are numbers; their properties pass them as dates, which keeps the value.
CREATE TABLE dbo.EAccrBalanceHistory (
    accruedHours float NULL,
    availableDollars float NULL,
    availableHours float NULL,
    BankedDollars float NULL,
    BankedHours float NULL,
    co varchar(10) NULL,
    date datetime NULL,
    EAccrId varchar(40) NULL,
    IsReverted int NULL,
    itemStatus varchar(20) NULL,
    lastAccrueDate datetime NULL,
    LastClearDate datetime NULL,
    probationDollars float NULL,
    probationHours float NULL,
    process int NULL,
    ratePerRemainder float NULL,
    RevertedTimestamp datetime NULL,
    UsableDollars float NULL,
    UsableHours float NULL,
    usedDollars float NULL,
    usedHours float NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

-- The system's employee types, each with its ACA type ("FT", "PT", ...).
CREATE TABLE dbo.SEmpType (
    empTypeCode varchar(10) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    acaType varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- A company's employee types, each based on a system employee type.
CREATE TABLE dbo.CEmpType (
    co varchar(10) NOT NULL,
    empType varchar(10) NOT NULL,
    description varchar(60) NULL,
    baseEmpType varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, empType)
)
GO
