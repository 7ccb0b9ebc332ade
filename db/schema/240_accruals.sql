-- Employee accruals: the postings of an accrual's history and its banked balances, each with the
-- pre-calculation twin a payroll's pre-calculation writes instead, and what the accrual records
-- read of the company's set-up: a code's probation and limits, its chart lines' usage, accrual
-- and carry-over figures, a frequency's base period and make-up, and the company's option for
-- the start date of a new accrual. Flags are 0 unless set.

-- A posting: its date, process number and check sequence, its transaction type ("1U", "2C",
-- "2R", "3T", "4U", "5E", "6E", "7A"), the hours and dollars it moved and the balances after it.
-- The table exists since the payroll deletion step (co, id, bcode, process, Trans, hours).
ALTER TABLE dbo.EAccrHist ADD date datetime NULL
GO
ALTER TABLE dbo.EAccrHist ADD newBalance float NULL
GO
ALTER TABLE dbo.EAccrHist ADD TransType varchar(2) NULL
GO
ALTER TABLE dbo.EAccrHist ADD newBalanceHours float NULL
GO
ALTER TABLE dbo.EAccrHist ADD amount float NULL
GO
ALTER TABLE dbo.EAccrHist ADD newBalanceAmount float NULL
GO
ALTER TABLE dbo.EAccrHist ADD checkSequence int NULL
GO
ALTER TABLE dbo.EAccrHist ADD referenceDate datetime NULL
GO
CREATE INDEX IX_EAccrHist_co_id_bcode ON dbo.EAccrHist (co, id, bcode)
GO

CREATE TABLE dbo.EAccrHistPrecalc (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    bcode varchar(10) NULL,
    process int NULL,
    Trans varchar(40) NULL,
    hours float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    date datetime NULL,
    newBalance float NULL,
    TransType varchar(2) NULL,
    newBalanceHours float NULL,
    amount float NULL,
    newBalanceAmount float NULL,
    checkSequence int NULL,
    referenceDate datetime NULL
)
GO
CREATE INDEX IX_EAccrHistPrecalc_co_id_bcode ON dbo.EAccrHistPrecalc (co, id, bcode)
GO

-- Banked hours and dollars of an employee's accrual code from an effective date on, with what
-- was rolled over into them.
CREATE TABLE dbo.EAccrBankBalance (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    Bcode varchar(10) NULL,
    EffectiveDate datetime NULL,
    AvailableHours float NULL,
    AvailableDollars float NULL,
    RollOverHours float NULL,
    RollOverDollars float NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
CREATE INDEX IX_EAccrBankBalance_co_ID_Bcode ON dbo.EAccrBankBalance (co, ID, Bcode)
GO

CREATE TABLE dbo.EAccrBankBalancePrecalc (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    Bcode varchar(10) NULL,
    EffectiveDate datetime NULL,
    AvailableHours float NULL,
    AvailableDollars float NULL,
    RollOverHours float NULL,
    RollOverDollars float NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
CREATE INDEX IX_EAccrBankBalancePrecalc_co_ID_Bcode ON dbo.EAccrBankBalancePrecalc (co, ID, Bcode)
GO

-- An accrual code's probation: probationPeriod days or hours by probationBasis ("Days",
-- "HoursWorked", "HrsWorkedLifeTime", "LOS", empty for days from the length-of-service date, or
-- a basis the accrual extension decides); maxOnBalance: the employee's maximum caps the balance
-- rather than the total.
ALTER TABLE dbo.CAccr ADD probationPeriod int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.CAccr ADD probationBasis varchar(20) NULL
GO
ALTER TABLE dbo.CAccr ADD maxOnBalance int NOT NULL DEFAULT 0
GO

-- A chart line accrues accrualRate per perHours hours worked (per pay period when perHours is
-- 0), up to maxAccrued accrued hours (0: no cap).
ALTER TABLE dbo.CAccrChart ADD perHours float NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.CAccrChart ADD maxAccrued float NOT NULL DEFAULT 0
GO

-- The period a frequency code follows for accruals ("M", "Q1".."Q3", "SA1".."SA6",
-- "A01".."A12") and whether a missed period is made up on the next check.
ALTER TABLE dbo.CFrequencyCode ADD baseFrequency varchar(10) NULL
GO
ALTER TABLE dbo.CFrequencyCode ADD allowMakeup int NOT NULL DEFAULT 0
GO

-- The option naming the start date of a new employee accrual ("HIRE DATE", "CHECK DATE",
-- "ENTERED DATE", ...; empty for the check date).
ALTER TABLE dbo.Company ADD rateOptionsStartDateField varchar(30) NULL
GO
