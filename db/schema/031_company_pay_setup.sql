-- The company's pay set-up as paycheck calculation reads it: the rules of its earning, deduction
-- and tax codes, code groups, jobs, departments, shifts, calendar run data and batch statuses,
-- benefit plans (insurance with age-rated premiums, the 401(k) match, accruals with their
-- charts), prevailing wages, workers' compensation, automatic postings, bank accounts and
-- transfers, and the service-bureau ledger of checks.

-- Whether an earning counts towards a tax (det 'E', flag 1: taxable) or a deduction is taken
-- out of a tax's wages (det 'D', flag 1: exempt), from a date on. Without a row in force an
-- earning is taxable and a deduction is not exempt.
CREATE TABLE dbo.CCodeTaxability (
    co varchar(10) NOT NULL,
    det char(1) NOT NULL,
    code varchar(10) NOT NULL,
    tcode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    flag int NOT NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, det, code, tcode, startDate)
)
GO

-- Code groups: named sets of codes (det, detCode) that paychecks total together.
CREATE TABLE dbo.CCodeGroup (
    co varchar(10) NOT NULL,
    groupCode varchar(20) NOT NULL,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, groupCode)
)
GO
CREATE TABLE dbo.CCodeGroupMember (
    co varchar(10) NOT NULL,
    groupCode varchar(20) NOT NULL,
    det char(1) NOT NULL,
    detCode varchar(10) NOT NULL,
    PRIMARY KEY (co, groupCode, det, detCode)
)
GO

-- ------------------------------------------------------------------ jobs, departments, shifts
CREATE TABLE dbo.CJob (
    co varchar(10) NOT NULL,
    jobCode varchar(20) NOT NULL,
    description varchar(60) NULL,
    rate float NOT NULL DEFAULT 0,
    rateCode varchar(10) NULL,
    rateAdder float NOT NULL DEFAULT 0,
    multiplier float NOT NULL DEFAULT 1,
    defaultShift varchar(10) NULL,
    wcc varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, jobCode)
)
GO
-- A job's prevailing-wage set-up: its rate group and the class it reports under.
CREATE TABLE dbo.CPWJob (
    co varchar(10) NOT NULL,
    jobCode varchar(20) NOT NULL,
    rateGroup varchar(20) NULL,
    wcc varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, jobCode)
)
GO
-- Department (cost centre) codes of the levels 1 to 5.
CREATE TABLE dbo.CDept (
    co varchar(10) NOT NULL,
    ccLevel int NOT NULL,
    code varchar(20) NOT NULL,
    description varchar(60) NULL,
    rate float NOT NULL DEFAULT 0,
    rateCode varchar(10) NULL,
    defaultShift varchar(10) NULL,
    wcc varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, ccLevel, code)
)
GO
CREATE TABLE dbo.CShift (
    co varchar(10) NOT NULL,
    shift varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    description varchar(60) NULL,
    rate float NOT NULL DEFAULT 0,
    rateAdder float NOT NULL DEFAULT 0,
    multiplier float NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, shift, startDate)
)
GO

-- Monthly premiums of a plan by coverage level, from an age on (minAge 0 for plans that are not
-- age-rated).
CREATE TABLE dbo.CInsPlanRate (
    co varchar(10) NOT NULL,
    icode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    minAge int NOT NULL DEFAULT 0,
    employee float NOT NULL DEFAULT 0,
    spouse float NOT NULL DEFAULT 0,
    child float NOT NULL DEFAULT 0,
    family float NOT NULL DEFAULT 0,
    custom1 float NOT NULL DEFAULT 0,
    custom2 float NOT NULL DEFAULT 0,
    custom3 float NOT NULL DEFAULT 0,
    custom4 float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    employee_2 float NOT NULL DEFAULT 0,
    spouse_2 float NOT NULL DEFAULT 0,
    child_2 float NOT NULL DEFAULT 0,
    family_2 float NOT NULL DEFAULT 0,
    custom1_2 float NOT NULL DEFAULT 0,
    custom2_2 float NOT NULL DEFAULT 0,
    custom3_2 float NOT NULL DEFAULT 0,
    custom4_2 float NOT NULL DEFAULT 0,
    PRIMARY KEY (co, icode, startDate, minAge)
)
GO

-- ------------------------------------------------------------------ 401(k) match
-- matchMethod "Flat": matchPercent1 of the deferral, on deferrals up to percentOfPay1 of pay (0:
-- no cap). "Tiered": tier n matches matchPercentN of the deferral between percentOfPay(n-1) and
-- percentOfPayN of pay; tiers end at the first percentOfPay of 0. stopAtLimit: no match once
-- the deferral has stopped at its annual limit. Percentages are whole percents (50 = half).
CREATE TABLE dbo.C401kPlan (
    co varchar(10) NOT NULL PRIMARY KEY,
    matchMethod varchar(10) NOT NULL DEFAULT 'Flat',
    stopAtLimit int NOT NULL DEFAULT 0,
    matchPercent1 float NOT NULL DEFAULT 0, percentOfPay1 float NOT NULL DEFAULT 0,
    matchPercent2 float NOT NULL DEFAULT 0, percentOfPay2 float NOT NULL DEFAULT 0,
    matchPercent3 float NOT NULL DEFAULT 0, percentOfPay3 float NOT NULL DEFAULT 0,
    matchPercent4 float NOT NULL DEFAULT 0, percentOfPay4 float NOT NULL DEFAULT 0,
    matchPercent5 float NOT NULL DEFAULT 0, percentOfPay5 float NOT NULL DEFAULT 0,
    matchPercent6 float NOT NULL DEFAULT 0, percentOfPay6 float NOT NULL DEFAULT 0,
    matchPercent7 float NOT NULL DEFAULT 0, percentOfPay7 float NOT NULL DEFAULT 0,
    matchPercent8 float NOT NULL DEFAULT 0, percentOfPay8 float NOT NULL DEFAULT 0,
    matchPercent9 float NOT NULL DEFAULT 0, percentOfPay9 float NOT NULL DEFAULT 0,
    matchPercent10 float NOT NULL DEFAULT 0, percentOfPay10 float NOT NULL DEFAULT 0,
    matchCode varchar(10) NULL,
    compensationCode varchar(20) NULL,
    deferralCode varchar(20) NULL,
    matchAgency varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- ------------------------------------------------------------------ accruals
-- usageAction "Adjust": usage beyond the limits becomes unpaid time under unpaidEarnCode.
-- usageCode: a code group, or a det letter followed by a code ("EVAC"). usageDateBasis
-- "PeriodEnd", "PeriodBegin" or the check date. serviceOption: the date length of service
-- counts from ("HireDate", "BirthDate", ...).
CREATE TABLE dbo.CAccr (
    co varchar(10) NOT NULL,
    bcode varchar(10) NOT NULL,
    description varchar(60) NULL,
    unpaidEarnCode varchar(10) NULL,
    usageAction varchar(20) NULL,
    usageCode varchar(20) NULL,
    dollars int NOT NULL DEFAULT 0,
    banking int NOT NULL DEFAULT 0,
    usageDateBasis varchar(20) NULL,
    negativeBalance int NOT NULL DEFAULT 0,
    frequency varchar(20) NULL,
    autoEnroll int NOT NULL DEFAULT 0,
    filterName varchar(60) NULL,
    serviceOption varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- An accrual code's probation: probationPeriod days or hours by probationBasis ("Days",
    -- "HoursWorked", "HrsWorkedLifeTime", "LOS", empty for days from the length-of-service date, or
    -- a basis the accrual extension decides); maxOnBalance: the employee's maximum caps the balance
    -- rather than the total.
    probationPeriod int NOT NULL DEFAULT 0,
    probationBasis varchar(20) NULL,
    maxOnBalance int NOT NULL DEFAULT 0,
    -- What the accrual engine reads of a company's accrual code beside its chart:
    -- when and on what a per-check accrual accrues (accrualDateBasis "PeriodEnd", "PeriodBegin" or
    -- the check date; hoursCode, the pay code whose hours earn it; maximumHours and minimumHours of
    -- one paycheck, 0 for none; perHourWorked 1: by the hours worked, else a fixed amount a check),
    -- when the balance is cleared (clearOn "Anniv", "Cal", "Cal Y/E", a month/day, or empty for
    -- never; anniversaryOffsetDays), where a cleared balance goes (rollIntoCode, and the hours above
    -- the carry-over maximum to excessCode, at most maxExcessTransfer hours, 0 for no cap), the
    -- banks a roll-over fills (usageOrder "Available" or "Bank"; maxBank hours; bankMode
    -- "RECALCHOURS"), whether dollars are hours at the base rate (valueAtBaseRate 1) and whether a
    -- frequency accrual needs a paycheck in the payroll (accrueOnlyWhenPaid 1).
    accrualDateBasis varchar(20) NULL,
    hoursCode varchar(20) NULL,
    maximumHours float NOT NULL DEFAULT 0,
    minimumHours float NOT NULL DEFAULT 0,
    perHourWorked int NOT NULL DEFAULT 0,
    clearOn varchar(20) NULL,
    anniversaryOffsetDays int NOT NULL DEFAULT 0,
    rollIntoCode varchar(10) NULL,
    excessCode varchar(10) NULL,
    maxExcessTransfer float NOT NULL DEFAULT 0,
    usageOrder varchar(20) NULL,
    maxBank float NOT NULL DEFAULT 0,
    bankMode varchar(20) NULL,
    valueAtBaseRate int NOT NULL DEFAULT 0,
    accrueOnlyWhenPaid int NOT NULL DEFAULT 0,
    PRIMARY KEY (co, bcode)
)
GO
-- A row applies from losMonths whole months of service on (to the next row's start).
-- accrualRate: hours (or dollars) earned per pay period; maxUsage: per year; maxNegative: how far
-- the balance may go below zero.
CREATE TABLE dbo.CAccrChart (
    co varchar(10) NOT NULL,
    bcode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    losMonths int NOT NULL DEFAULT 0,
    accrualRate float NOT NULL DEFAULT 0,
    maxBalance float NOT NULL DEFAULT 0,
    maxUsage float NOT NULL DEFAULT 0,
    maxNegative float NOT NULL DEFAULT 0,
    carryOver float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- A chart line accrues accrualRate per perHours hours worked (per pay period when perHours is
    -- 0), up to maxAccrued accrued hours (0: no cap).
    perHours float NOT NULL DEFAULT 0,
    maxAccrued float NOT NULL DEFAULT 0,
    PRIMARY KEY (co, bcode, startDate, losMonths)
)
GO

-- ------------------------------------------------------------------ prevailing wage
CREATE TABLE dbo.CPWSetup (
    co varchar(10) NOT NULL PRIMARY KEY,
    allJobs int NOT NULL DEFAULT 0,
    defaultRateGroup varchar(20) NULL,
    matchClassification int NOT NULL DEFAULT 0,
    matchPosition int NOT NULL DEFAULT 0,
    matchCostCenters int NOT NULL DEFAULT 0,
    payHigherRate int NOT NULL DEFAULT 1,
    postFringeRate int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
CREATE TABLE dbo.CPWRateGroup (
    co varchar(10) NOT NULL,
    rateGroup varchar(20) NOT NULL,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, rateGroup)
)
GO
CREATE TABLE dbo.CPWRate (
    co varchar(10) NOT NULL,
    rateGroup varchar(20) NOT NULL,
    ecode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    shift varchar(10) NULL,
    classification varchar(30) NULL,
    cc1 varchar(20) NULL, cc2 varchar(20) NULL, cc3 varchar(20) NULL, cc4 varchar(20) NULL, cc5 varchar(20) NULL,
    rate float NOT NULL DEFAULT 0,
    description varchar(60) NULL,
    Fringe1 float NOT NULL DEFAULT 0, Fringe2 float NOT NULL DEFAULT 0, Fringe3 float NOT NULL DEFAULT 0,
    Fringe4 float NOT NULL DEFAULT 0, Fringe5 float NOT NULL DEFAULT 0, Fringe6 float NOT NULL DEFAULT 0,
    Fringe7 float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
-- fringeType "C" paid in cash, "F" to a fund, "M" mixed.
CREATE TABLE dbo.CPWFringe (
    co varchar(10) NOT NULL,
    fringeNumber int NOT NULL,
    description varchar(60) NULL,
    fringeType char(1) NOT NULL DEFAULT 'C',
    cashCode varchar(10) NULL,
    fundCode varchar(10) NULL,
    setupAmount float NOT NULL DEFAULT 0,
    useSetupAmount int NOT NULL DEFAULT 0,
    allowEmployeeAmount int NOT NULL DEFAULT 0,
    method1 varchar(10) NULL, amount1 float NOT NULL DEFAULT 0, code1 varchar(10) NULL,
    method2 varchar(10) NULL, amount2 float NOT NULL DEFAULT 0, code2 varchar(10) NULL,
    method3 varchar(10) NULL, amount3 float NOT NULL DEFAULT 0, code3 varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, fringeNumber)
)
GO

-- ------------------------------------------------------------------ workers' compensation
CREATE TABLE dbo.CWorkComp (
    co varchar(10) NOT NULL,
    wcc varchar(10) NOT NULL,
    description varchar(60) NULL,
    skipThreshold int NOT NULL DEFAULT 0,
    alternateCode varchar(10) NULL,
    thresholdRate float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, wcc)
)
GO
-- A class's rates in a state for one policy year (startDate..endDate). rate: per 100 dollars of
-- pay (per hour when perHour is 1); wageLimit: the yearly pay a rate applies to, counted from the
-- month and day of limitStart.
CREATE TABLE dbo.CWorkCompRate (
    co varchar(10) NOT NULL,
    wcc varchar(10) NOT NULL,
    state char(2) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    rate float NOT NULL DEFAULT 0,
    rate2 float NOT NULL DEFAULT 0,
    expRate float NOT NULL DEFAULT 1,
    rate3 float NOT NULL DEFAULT 0, rate4 float NOT NULL DEFAULT 0, rate5 float NOT NULL DEFAULT 0,
    rate6 float NOT NULL DEFAULT 0, rate7 float NOT NULL DEFAULT 0,
    wageLimit float NOT NULL DEFAULT 0,
    limitStart datetime NULL,
    perHour int NOT NULL DEFAULT 0,
    overtimePremium int NOT NULL DEFAULT 0,
    usePeriodEnd int NOT NULL DEFAULT 0,
    includePremium int NOT NULL DEFAULT 0,
    allocationFlag int NOT NULL DEFAULT 0,
    codeGroup varchar(20) NULL,
    earnCode varchar(10) NULL,
    dedCode varchar(10) NULL,
    premiumCode varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, wcc, state, startDate)
)
GO

-- ------------------------------------------------------------------ postings, banks, transfers
-- Lines every paycheck of the company receives (checkAttributes empty: every check).
CREATE TABLE dbo.CAutoPost (
    co varchar(10) NOT NULL,
    det char(1) NOT NULL,
    detCode varchar(10) NOT NULL,
    hours float NOT NULL DEFAULT 0,
    amount float NOT NULL DEFAULT 0,
    checkAttributes varchar(36) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
-- accountType 1: an account of the service bureau.
CREATE TABLE dbo.CBankAccount (
    co varchar(10) NOT NULL,
    accountId varchar(36) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    transit varchar(9) NULL,
    account varchar(20) NULL,
    accountType int NOT NULL DEFAULT 0,
    postGL int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
-- Which bank account pays a kind of money ("Paychecks", "DirDep", "Agency"). Empty columns match
-- anything; of the rows that match, the one that names most columns wins, then the lower
-- priority number. qualifier: the check attributes (paychecks) or the agency code (agencies).
CREATE TABLE dbo.CTransfer (
    co varchar(10) NOT NULL,
    kind varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    cc1 varchar(20) NULL, cc2 varchar(20) NULL, cc3 varchar(20) NULL, cc4 varchar(20) NULL, cc5 varchar(20) NULL,
    jobCode varchar(20) NULL,
    qualifier varchar(36) NULL,
    accountId varchar(36) NOT NULL,
    priority int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- Transfer set-ups: the account the money goes to (a bureau's account when the bureau holds it),
    -- beside accountId, the account it is drawn from.
    destinationAccountId varchar(36) NULL,
    -- Transfer set-ups: the date rule ("Due-2": two banking days before the due date, "+1": one
    -- banking day after the date, "Due": the due date itself; the date is then moved back past days
    -- the banks are closed), the method ("ACH", "None" for no transfer check, anything else a printed
    -- check), and the override flag and method the agency transfers read.
    dateRule varchar(20) NULL,
    method varchar(20) NULL,
    overrideFlag int NOT NULL DEFAULT 0,
    overrideMethod varchar(20) NULL
)
GO

-- Agencies paid from payroll deductions. voidMarking: a voided check's agency lines are marked
-- void (not 0) or put back to be paid again (0). frequency: a frequency code of the company
-- (empty: every payroll); payMethod "Check", "None", ...
CREATE TABLE dbo.CAgency (
    co varchar(10) NOT NULL,
    agency varchar(10) NOT NULL,
    name varchar(60) NULL,
    voidMarking int NOT NULL DEFAULT 1,
    frequency varchar(10) NULL,
    payMethod varchar(20) NOT NULL DEFAULT 'Check',
    noNegativeChecks int NOT NULL DEFAULT 1,
    statusT int NOT NULL DEFAULT 0,
    showSsn int NOT NULL DEFAULT 0,
    line1 varchar(60) NULL, line2 varchar(60) NULL, line3 varchar(60) NULL, line4 varchar(60) NULL,
    line5 varchar(60) NULL,
    lastCheckDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The bank account an agency paid by ACH (payMethod 'ACH') receives its payments in.
    achTransit varchar(9) NULL,
    achAccount varchar(20) NULL,
    PRIMARY KEY (co, agency)
)
GO

-- The service bureau's ledger of checks: one row per committed check, and one reversing row per
-- void (entryType 'Void', amount negated, voidedTrans the check it reverses).
CREATE TABLE dbo.SBGLEntry (
    entryId uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    entryType varchar(10) NOT NULL DEFAULT 'Check',
    Trans varchar(36) NOT NULL,
    voidedTrans varchar(36) NULL,
    co varchar(10) NOT NULL,
    calendarId varchar(36) NULL,
    checkDate datetime NULL,
    amount float NOT NULL DEFAULT 0,
    accountId varchar(36) NULL,
    checkNumber varchar(20) NULL,
    name varchar(100) NULL,
    memo varchar(200) NULL,
    flag int NOT NULL DEFAULT 0,
    reference varchar(60) NULL,
    created datetime NOT NULL DEFAULT (getdate()),
    -- The ledger's second amount (an invoice's charge on its amount).
    amount2 float NULL
)
GO

-- Reverses the ledger rows of a voided check under the void's own Trans. Running it again for
-- the same void adds nothing.
CREATE PROCEDURE dbo.KVT_EPaycheck_SBGL_Void
    @trans varchar(36), @voidedTrans varchar(36)
AS
INSERT INTO SBGLEntry (entryType, Trans, voidedTrans, co, calendarId, checkDate, amount, accountId,
                       checkNumber, name, memo, flag, reference)
SELECT 'Void', @trans, g.Trans, g.co, g.calendarId, g.checkDate, -g.amount, g.accountId,
       g.checkNumber, g.name, g.memo, g.flag, g.reference
FROM SBGLEntry g
WHERE g.Trans = @voidedTrans AND g.entryType = 'Check'
  AND NOT EXISTS (SELECT 1 FROM SBGLEntry v WHERE v.entryType = 'Void' AND v.Trans = @trans
                                             AND v.voidedTrans = @voidedTrans)
GO
