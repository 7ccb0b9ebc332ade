-- What deleting a payroll run touches beyond the paycheck tables: the records a run writes by
-- calendar entry (miscellaneous checks, tax liabilities, verifications, eligibility logs, ACH
-- transfers, invoices, aggregated pay periods) or by company and process number (statistics,
-- accrual history, the report archive's entries), and the procedures the deletion step calls.
-- Tables another subsystem may already have created are created only when missing.

IF OBJECT_ID('dbo.CMiscCheckHist') IS NULL
CREATE TABLE dbo.CMiscCheckHist (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    code varchar(10) NULL,
    checkType varchar(20) NULL,
    checkDate datetime NULL,
    process int NULL,
    amount money NULL,
    Trans uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
IF OBJECT_ID('dbo.CTaxLiability') IS NULL
CREATE TABLE dbo.CTaxLiability (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    tcode varchar(10) NULL,
    checkDate datetime NULL,
    amount money NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
IF OBJECT_ID('dbo.CCalendarVerify') IS NULL
CREATE TABLE dbo.CCalendarVerify (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    verifiedBy varchar(40) NULL,
    verified datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- The verification of a calendar entry by one verification job: the job, its result ("Pass" or
    -- "Error"), and for an error 1 and the user it is assigned to ("Root").
    job varchar(40) NULL,
    result varchar(20) NULL,
    resultNumber int NOT NULL DEFAULT 0,
    resultText varchar(40) NULL
)
GO
IF OBJECT_ID('dbo.SStats') IS NULL
CREATE TABLE dbo.SStats (
    co varchar(10) NOT NULL,
    process int NULL,
    stat varchar(40) NULL,
    value float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
IF OBJECT_ID('dbo.EAccrHist') IS NULL
CREATE TABLE dbo.EAccrHist (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    bcode varchar(10) NULL,
    process int NULL,
    Trans varchar(40) NULL,
    hours float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- A posting: its date, process number and check sequence, its transaction type ("1U", "2C",
    -- "2R", "3T", "4U", "5E", "6E", "7A"), the hours and dollars it moved and the balances after it.
    -- The table exists since the payroll deletion step (co, id, bcode, process, Trans, hours).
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
IF OBJECT_ID('dbo.EEmployeeEligibilityLog') IS NULL
CREATE TABLE dbo.EEmployeeEligibilityLog (
    co varchar(10) NOT NULL,
    id varchar(10) NULL,
    calendarId varchar(40) NULL,
    bcode varchar(10) NULL,
    logged datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
IF OBJECT_ID('dbo.CAchTransfers') IS NULL
CREATE TABLE dbo.CAchTransfers (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    achBatch varchar(40) NULL,
    status varchar(20) NULL,
    amount money NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- ACH transactions and ACH files: the columns an ACH transfer carries into a NACHA entry, the ACH
    -- set-ups that describe the bank and the file, the file each ACH batch was written to, the block
    -- flags of the generation step and the procedure that makes a payroll's ACH transfers.
    --
    -- An ACH transfer (CAchTransfers) is one money movement of one payroll. The generation step
    -- writes them with no achBatch; an ACH batch gathers transfers (achBatch) and the file step
    -- writes them in seq order, saving each one's traceNumber together with the batch's
    -- CAchTransfersFile row. The tax code of a tax payment is its identification (the record's ID).
    -- Each column is added only when the table does not have it yet.
    seq int NULL,
    transCode varchar(4) NULL,
    transit varchar(20) NULL,
    account varchar(40) NULL,
    name varchar(60) NULL,
    entryType varchar(20) NULL,
    discretionary varchar(20) NULL,
    addendum varchar(80) NULL,
    effectiveDate datetime NULL,
    debitAmount money NOT NULL DEFAULT 0,
    creditAmount money NOT NULL DEFAULT 0,
    skipFlag int NOT NULL DEFAULT 0,
    accountID varchar(36) NULL,
    achMemo varchar(40) NULL,
    processId int NOT NULL DEFAULT 0,
    country varchar(3) NULL,
    currency varchar(3) NULL,
    sourceGuid varchar(40) NULL,
    traceNumber varchar(15) NULL,
    entrydesc varchar(20) NULL,
    identification varchar(20) NULL,
    reference varchar(40) NULL
)
GO
IF OBJECT_ID('dbo.SInvoices') IS NULL
CREATE TABLE dbo.SInvoices (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    number int NULL,
    amount money NULL,
    invoiceguid uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
IF OBJECT_ID('dbo.SInvoiceDetail') IS NULL
CREATE TABLE dbo.SInvoiceDetail (
    invoiceguid uniqueidentifier NOT NULL,
    productName varchar(60) NULL,
    total money NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
IF OBJECT_ID('dbo.PEmployeePayPeriod') IS NULL
CREATE TABLE dbo.PEmployeePayPeriod (
    co varchar(10) NOT NULL,
    id varchar(10) NULL,
    calendarId varchar(40) NULL,
    gross money NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
-- The report archive's entries of a payroll: one per archived file, by company and process.
IF OBJECT_ID('dbo.CStoreroom') IS NULL
CREATE TABLE dbo.CStoreroom (
    co varchar(10) NOT NULL,
    process int NULL,
    fileName varchar(255) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

-- Cancels the jobs of a payroll run that have not started (the run's own job and every job it
-- submitted, found by topCreator) and answers the number of them still running.
CREATE PROCEDURE dbo.KVT_SJob_PayrollDeleteEx2
    @job varchar(40)
AS
BEGIN
    UPDATE SJob SET state = 'cancelled', completeTime = getdate()
    WHERE (job = @job OR topCreator = @job) AND state = 'request'
    SELECT count(*) AS Running FROM SJob
    WHERE (job = @job OR topCreator = @job) AND state IN ('running', 'active')
END
GO

-- Voids the service bureau's general-ledger entries of a deleted payroll. This database keeps no
-- service-bureau ledger yet, so there is nothing to void; the procedure exists so that the
-- deletion runs the same on every installation.
CREATE PROCEDURE dbo.KVT_DelProc_VoidSBEntries
    @calendarId varchar(40),
    @invoiceDeleted int
AS
BEGIN
    RETURN 0
END
GO
