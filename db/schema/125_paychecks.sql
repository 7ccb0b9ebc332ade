-- Paychecks and their detail lines in the four tables of a paycheck's life: history (EPayHist),
-- pay entry (EPayEntry), pre-calculation (EPayPrecalc) and manual checks (EPayManual). A paycheck
-- keeps its TRANS as it moves between them, so the four share one shape, and so do the detail
-- tables. A pay entry is uncalculated while calcFlag is 'U'; process is the payroll run number
-- that wrote a history paycheck (the company's report range is a range of these numbers).
-- The accrual records with their pre-calculation twin, the stored year-to-date totals, and the
-- status of a payroll's batches (Open, Submitted, Closed, SHold, CHold, OHold) complete what the
-- employee's pay-entry, paycheck, accrual and to-date members read.

-- The history tables replace the first, shorter forms of the employee server's runtime.
DROP TABLE dbo.EPayHistDetail
GO
DROP TABLE dbo.EPayHist
GO
CREATE TABLE dbo.EPayHist (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    checkDate datetime NULL,
    calcOrder int NULL,
    CALENDARID varchar(40) NULL,
    batch varchar(10) NULL,
    calcFlag varchar(1) NULL,
    process int NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    checkNumber varchar(20) NULL,
    gross money NULL,
    net money NULL,
    IsVoid int NOT NULL DEFAULT 0,
    VOIDEDTRANS varchar(40) NULL,
    CHECKATTRIBUTEID varchar(40) NULL,
    payFrequency varchar(10) NULL,
    memo varchar(255) NULL,
    TRANS uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayHist_employee ON dbo.EPayHist (co, id, checkDate)
GO

CREATE TABLE dbo.EPayHistDetail (
    TRANS varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    subTrans int NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    TransType varchar(1) NULL,
    hours float NULL,
    rate float NULL,
    amount money NULL,
    taxable money NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayHistDetail_trans ON dbo.EPayHistDetail (TRANS)
GO

CREATE TABLE dbo.EPayEntry (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    checkDate datetime NULL,
    calcOrder int NULL,
    CALENDARID varchar(40) NULL,
    batch varchar(10) NULL,
    calcFlag varchar(1) NULL,
    process int NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    checkNumber varchar(20) NULL,
    gross money NULL,
    net money NULL,
    IsVoid int NOT NULL DEFAULT 0,
    VOIDEDTRANS varchar(40) NULL,
    CHECKATTRIBUTEID varchar(40) NULL,
    payFrequency varchar(10) NULL,
    memo varchar(255) NULL,
    TRANS uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayEntry_employee ON dbo.EPayEntry (co, id, checkDate)
GO

CREATE TABLE dbo.EPayEntryDetail (
    TRANS varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    subTrans int NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    TransType varchar(1) NULL,
    hours float NULL,
    rate float NULL,
    amount money NULL,
    taxable money NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayEntryDetail_trans ON dbo.EPayEntryDetail (TRANS)
GO

CREATE TABLE dbo.EPayPrecalc (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    checkDate datetime NULL,
    calcOrder int NULL,
    CALENDARID varchar(40) NULL,
    batch varchar(10) NULL,
    calcFlag varchar(1) NULL,
    process int NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    checkNumber varchar(20) NULL,
    gross money NULL,
    net money NULL,
    IsVoid int NOT NULL DEFAULT 0,
    VOIDEDTRANS varchar(40) NULL,
    CHECKATTRIBUTEID varchar(40) NULL,
    payFrequency varchar(10) NULL,
    memo varchar(255) NULL,
    TRANS uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayPrecalc_employee ON dbo.EPayPrecalc (co, id, checkDate)
GO

CREATE TABLE dbo.EPayPrecalcDetail (
    TRANS varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    subTrans int NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    TransType varchar(1) NULL,
    hours float NULL,
    rate float NULL,
    amount money NULL,
    taxable money NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayPrecalcDetail_trans ON dbo.EPayPrecalcDetail (TRANS)
GO

CREATE TABLE dbo.EPayManual (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    checkDate datetime NULL,
    calcOrder int NULL,
    CALENDARID varchar(40) NULL,
    batch varchar(10) NULL,
    calcFlag varchar(1) NULL,
    process int NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    checkNumber varchar(20) NULL,
    gross money NULL,
    net money NULL,
    IsVoid int NOT NULL DEFAULT 0,
    VOIDEDTRANS varchar(40) NULL,
    CHECKATTRIBUTEID varchar(40) NULL,
    payFrequency varchar(10) NULL,
    memo varchar(255) NULL,
    TRANS uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayManual_employee ON dbo.EPayManual (co, id, checkDate)
GO

CREATE TABLE dbo.EPayManualDetail (
    TRANS varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    subTrans int NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    TransType varchar(1) NULL,
    hours float NULL,
    rate float NULL,
    amount money NULL,
    taxable money NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EPayManualDetail_trans ON dbo.EPayManualDetail (TRANS)
GO

CREATE TABLE dbo.EAccr (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    bcode varchar(10) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    lengthOfService datetime NULL,
    rate float NULL,
    amount float NULL,
    hours float NULL,
    maximum float NULL,
    carryOverMaximum float NULL,
    overrideRate int NULL,
    overrideHours int NULL,
    overrideAmount int NULL,
    usedHours float NULL,
    usedDollars float NULL,
    availableHours float NULL,
    availableDollars float NULL,
    lastAccrueDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    TotalHours float NULL,
    TotalDollars float NULL,
    probationHours float NULL,
    probationDollars float NULL,
    lastClearDate datetime NULL,
    itemStatus varchar(1) NULL,
    allowNegativeOverride int NULL,
    maxNegativeAllowedOverride float NULL,
    maxAccrued float NULL,
    accruedHours float NULL,
    ratePerRemainder float NULL
)
GO

CREATE TABLE dbo.EAccrPrecalc (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    bcode varchar(10) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    lengthOfService datetime NULL,
    rate float NULL,
    amount float NULL,
    hours float NULL,
    maximum float NULL,
    carryOverMaximum float NULL,
    overrideRate int NULL,
    overrideHours int NULL,
    overrideAmount int NULL,
    usedHours float NULL,
    usedDollars float NULL,
    availableHours float NULL,
    availableDollars float NULL,
    lastAccrueDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    TotalHours float NULL,
    TotalDollars float NULL,
    probationHours float NULL,
    probationDollars float NULL,
    lastClearDate datetime NULL,
    itemStatus varchar(1) NULL,
    allowNegativeOverride int NULL,
    maxNegativeAllowedOverride float NULL,
    maxAccrued float NULL,
    accruedHours float NULL,
    ratePerRemainder float NULL
)
GO

CREATE TABLE dbo.EYtd (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    year int NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    mhours1 float NOT NULL DEFAULT 0,
    mhours2 float NOT NULL DEFAULT 0,
    mhours3 float NOT NULL DEFAULT 0,
    mhours4 float NOT NULL DEFAULT 0,
    mhours5 float NOT NULL DEFAULT 0,
    mhours6 float NOT NULL DEFAULT 0,
    mhours7 float NOT NULL DEFAULT 0,
    mhours8 float NOT NULL DEFAULT 0,
    mhours9 float NOT NULL DEFAULT 0,
    mhours10 float NOT NULL DEFAULT 0,
    mhours11 float NOT NULL DEFAULT 0,
    mhours12 float NOT NULL DEFAULT 0,
    mtaxable1 float NOT NULL DEFAULT 0,
    mtaxable2 float NOT NULL DEFAULT 0,
    mtaxable3 float NOT NULL DEFAULT 0,
    mtaxable4 float NOT NULL DEFAULT 0,
    mtaxable5 float NOT NULL DEFAULT 0,
    mtaxable6 float NOT NULL DEFAULT 0,
    mtaxable7 float NOT NULL DEFAULT 0,
    mtaxable8 float NOT NULL DEFAULT 0,
    mtaxable9 float NOT NULL DEFAULT 0,
    mtaxable10 float NOT NULL DEFAULT 0,
    mtaxable11 float NOT NULL DEFAULT 0,
    mtaxable12 float NOT NULL DEFAULT 0,
    mamount1 float NOT NULL DEFAULT 0,
    mamount2 float NOT NULL DEFAULT 0,
    mamount3 float NOT NULL DEFAULT 0,
    mamount4 float NOT NULL DEFAULT 0,
    mamount5 float NOT NULL DEFAULT 0,
    mamount6 float NOT NULL DEFAULT 0,
    mamount7 float NOT NULL DEFAULT 0,
    mamount8 float NOT NULL DEFAULT 0,
    mamount9 float NOT NULL DEFAULT 0,
    mamount10 float NOT NULL DEFAULT 0,
    mamount11 float NOT NULL DEFAULT 0,
    mamount12 float NOT NULL DEFAULT 0,
    qhours1 float NOT NULL DEFAULT 0,
    qhours2 float NOT NULL DEFAULT 0,
    qhours3 float NOT NULL DEFAULT 0,
    qhours4 float NOT NULL DEFAULT 0,
    qtaxable1 float NOT NULL DEFAULT 0,
    qtaxable2 float NOT NULL DEFAULT 0,
    qtaxable3 float NOT NULL DEFAULT 0,
    qtaxable4 float NOT NULL DEFAULT 0,
    qamount1 float NOT NULL DEFAULT 0,
    qamount2 float NOT NULL DEFAULT 0,
    qamount3 float NOT NULL DEFAULT 0,
    qamount4 float NOT NULL DEFAULT 0,
    ahours float NOT NULL DEFAULT 0,
    ataxable float NOT NULL DEFAULT 0,
    aamount float NOT NULL DEFAULT 0,
    ssn varchar(11) NULL,
    parentCompany varchar(10) NULL,
    YTDID uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX EYtd_employee ON dbo.EYtd (co, ID, year)
GO

-- The state of each batch of a payroll: pay entries of a batch in Closed or Submitted are ready
-- to be calculated.
ALTER TABLE dbo.CCalendarDetail ADD status varchar(20) NOT NULL DEFAULT 'Open'
GO
