-- Pay set-up records of an employee: direct-deposit accounts, automatic pays and labor
-- allocations; and the labor distribution rows of paychecks with their pre-calculation twin.

CREATE TABLE dbo.EDirDep (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    sequence int NULL,
    transit varchar(20) NULL,
    account varchar(30) NULL,
    checking int NULL,
    amountCode varchar(10) NULL,
    amount float NULL,
    excludeSpecial int NULL,
    prenoteDate datetime NULL,
    nameOnAccount varchar(60) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    isInternational int NULL,
    foreignRoutingNumber varchar(40) NULL,
    foreignRoutingNumberType varchar(20) NULL,
    foreignBankName varchar(60) NULL
)
GO

CREATE TABLE dbo.EAutoPay (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    hours float NULL,
    rateCode varchar(10) NULL,
    rate float NULL,
    amount float NULL,
    cc1 varchar(10) NULL,
    cc2 varchar(10) NULL,
    cc3 varchar(10) NULL,
    cc4 varchar(10) NULL,
    cc5 varchar(10) NULL,
    jobCode varchar(20) NULL,
    otc1 varchar(10) NULL,
    otc2 varchar(10) NULL,
    otc3 varchar(10) NULL,
    otc4 varchar(10) NULL,
    goal float NULL,
    paidTowardsGoal float NULL,
    frequency varchar(10) NULL,
    lastDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    defaultCheckAttributes varchar(40) NULL,
    sequence int NULL
)
GO

CREATE TABLE dbo.EDept (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    percentage float NULL,
    ecode varchar(10) NULL,
    cc1 varchar(10) NULL,
    cc2 varchar(10) NULL,
    cc3 varchar(10) NULL,
    cc4 varchar(10) NULL,
    cc5 varchar(10) NULL,
    jobCode varchar(20) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    hours float NULL,
    dollars float NULL,
    fiscalYearHours float NULL,
    fiscalYearDollars float NULL,
    rate float NULL
)
GO

CREATE TABLE dbo.ELaborDist (
    Trans uniqueidentifier NULL,
    TransType varchar(10) NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    hours float NULL,
    rate float NULL,
    amount float NULL,
    rateCode varchar(10) NULL,
    tcode1 varchar(10) NULL,
    tcode2 varchar(10) NULL,
    tcode3 varchar(10) NULL,
    tcode4 varchar(10) NULL,
    beginDate datetime NULL,
    endDate datetime NULL,
    shift varchar(10) NULL,
    wcc varchar(10) NULL,
    cc1 varchar(10) NULL,
    cc2 varchar(10) NULL,
    cc3 varchar(10) NULL,
    cc4 varchar(10) NULL,
    cc5 varchar(10) NULL,
    jobCode varchar(20) NULL,
    gl1 varchar(30) NULL,
    gl2 varchar(30) NULL,
    gl3 varchar(30) NULL,
    gl4 varchar(30) NULL,
    gl5 varchar(30) NULL,
    gl6 varchar(30) NULL,
    cd varchar(10) NULL,
    xgl1 varchar(30) NULL,
    xgl2 varchar(30) NULL,
    xgl3 varchar(30) NULL,
    xgl4 varchar(30) NULL,
    xgl5 varchar(30) NULL,
    xgl6 varchar(30) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    calendarId varchar(40) NULL,
    comment varchar(255) NULL,
    account varchar(30) NULL,
    CO varchar(10) NOT NULL
)
GO

CREATE INDEX IX_ELaborDist_Trans ON dbo.ELaborDist (Trans)
GO
CREATE INDEX IX_ELaborDist_calendarId ON dbo.ELaborDist (calendarId)
GO

CREATE TABLE dbo.ELaborDistPrecalc (
    Trans uniqueidentifier NULL,
    TransType varchar(10) NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    hours float NULL,
    rate float NULL,
    amount float NULL,
    rateCode varchar(10) NULL,
    tcode1 varchar(10) NULL,
    tcode2 varchar(10) NULL,
    tcode3 varchar(10) NULL,
    tcode4 varchar(10) NULL,
    beginDate datetime NULL,
    endDate datetime NULL,
    shift varchar(10) NULL,
    wcc varchar(10) NULL,
    cc1 varchar(10) NULL,
    cc2 varchar(10) NULL,
    cc3 varchar(10) NULL,
    cc4 varchar(10) NULL,
    cc5 varchar(10) NULL,
    jobCode varchar(20) NULL,
    gl1 varchar(30) NULL,
    gl2 varchar(30) NULL,
    gl3 varchar(30) NULL,
    gl4 varchar(30) NULL,
    gl5 varchar(30) NULL,
    gl6 varchar(30) NULL,
    cd varchar(10) NULL,
    xgl1 varchar(30) NULL,
    xgl2 varchar(30) NULL,
    xgl3 varchar(30) NULL,
    xgl4 varchar(30) NULL,
    xgl5 varchar(30) NULL,
    xgl6 varchar(30) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    calendarId varchar(40) NULL,
    comment varchar(255) NULL,
    account varchar(30) NULL,
    CO varchar(10) NOT NULL
)
GO

CREATE INDEX IX_ELaborDistPrecalc_Trans ON dbo.ELaborDistPrecalc (Trans)
GO
