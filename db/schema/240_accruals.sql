-- Employee accruals: the postings of an accrual's history and its banked balances, each with the
-- pre-calculation twin a payroll's pre-calculation writes instead, and what the accrual records
-- read of the company's set-up: a code's probation and limits, its chart lines' usage, accrual
-- and carry-over figures, a frequency's base period and make-up, and the company's option for
-- the start date of a new accrual. Flags are 0 unless set.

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

