-- The system's payroll run types with their billing options, the service bureau's billing
-- (products, tiered tables, billing codes, invoices and their lines), the companies' billing
-- information and products, and the companies' miscellaneous checks (agency checks and the
-- payments of prenoting deductions).

-- kind: "Standard" or "Adjustment". overridesBlocks not 0: the run type's own block flags
-- replace the calendar entry's. payStubs 0: the run's employees get no pay-stub notification.
CREATE TABLE dbo.SPayrollRunType (
    runType varchar(10) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    kind varchar(20) NOT NULL DEFAULT 'Standard',
    overridesBlocks int NOT NULL DEFAULT 0,
    billingBlocked int NOT NULL DEFAULT 0,
    agencyChecksBlocked int NOT NULL DEFAULT 0,
    payStubs int NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    checkPrinting int NOT NULL DEFAULT 0,
    -- A run type's submission flags: its own date rules in place of the company's (when
    -- overridesDateRules is set), approval forced, holds and a closed tax period passed over.
    overridesDateRules int NOT NULL DEFAULT 0,
    allowBackdatedPayroll int NOT NULL DEFAULT 0,
    allowSameDayPayroll int NOT NULL DEFAULT 0,
    forceApproval int NOT NULL DEFAULT 0,
    ignoreHolds int NOT NULL DEFAULT 0,
    ignoreClosedPeriod int NOT NULL DEFAULT 0,
    transfersBlocked int NOT NULL DEFAULT 0,
    blockAch int NOT NULL DEFAULT 0,
    taxDepositBlocked int NOT NULL DEFAULT 0,
    redoDayDeposits int NOT NULL DEFAULT 0,
    -- 1: payrolls of the run type skip the SQL verification tests.
    blockVerification int NOT NULL DEFAULT 0
)
GO
-- How a run type bills the products of one option key. overrideKind: "PerItem", "Percent",
-- "Flat", "Base" or empty.
CREATE TABLE dbo.SPayrollRunTypeBillingOption (
    runTypeGuid varchar(40) NOT NULL,
    optionKey varchar(20) NOT NULL,
    blocked int NOT NULL DEFAULT 0,
    overrideKind varchar(10) NULL,
    overrideValue float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
-- quantitySql: a query whose first column (named itemcount, or unnamed) counts the product for a
-- payroll; bracketed tokens ([paramCo], [paramCalendarId], [paramProcess], ...) are replaced first.
CREATE TABLE dbo.SBillingProduct (
    name varchar(40) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    defaultQuantity float NOT NULL DEFAULT 0,
    lineFlag int NOT NULL DEFAULT 1,
    quantitySql varchar(4000) NULL,
    excludeOnAdjustment int NOT NULL DEFAULT 0,
    excludeOnStandard int NOT NULL DEFAULT 0,
    runType varchar(10) NULL,
    optionKey varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
CREATE TABLE dbo.SBillingTable (
    code varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
-- One tier: from startCount items on.
CREATE TABLE dbo.SBillingTableDetail (
    tableCode varchar(20) NOT NULL,
    startCount int NOT NULL DEFAULT 0,
    basePrice float NOT NULL DEFAULT 0,
    rate float NOT NULL DEFAULT 0,
    extraRate float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
-- value: the percentage an invoice of the code charges on its amount.
CREATE TABLE dbo.SBillingCode (
    code varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    value float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
-- Invoices: text1 the company code, text2 the invoice's identity; amount the lines' totals with
-- the flat and percentage charges, amount2 the billing code's charge on it.
CREATE TABLE dbo.SInvoices (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    invoiceDate datetime NULL,
    process int NULL,
    number int NULL,
    amount money NULL,
    amount2 money NULL,
    text1 varchar(60) NULL,
    text2 varchar(60) NULL,
    line1 varchar(60) NULL, line2 varchar(60) NULL, line3 varchar(60) NULL, line4 varchar(60) NULL,
    line5 varchar(60) NULL, line6 varchar(60) NULL, line7 varchar(60) NULL,
    flatValue float NULL,
    percentValue float NULL,
    codeValue float NULL,
    value1 float NULL,
    value2 float NULL,
    invoiceguid uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
CREATE TABLE dbo.SInvoiceDetail (
    lineNumber int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    invoiceguid uniqueidentifier NOT NULL,
    productName varchar(40) NULL,
    description varchar(80) NULL,
    text2 varchar(60) NULL,
    billingTable varchar(20) NULL,
    quantity float NULL,
    count float NULL,
    rate float NULL,
    price float NULL,
    total money NULL,
    lineFlag int NULL,
    minimum float NULL,
    maximum float NULL,
    discountType varchar(1) NULL,
    discount float NULL,
    tableFactor float NULL,
    overridden int NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
CREATE INDEX SInvoiceDetail_invoice ON dbo.SInvoiceDetail (invoiceguid)
GO
-- A company's billing information: the invoice's address lines, its flat or percentage charge
-- (percentSwitch "%"), values passed to the invoice and its billing code.
CREATE TABLE dbo.CBillingInfo (
    co varchar(10) NOT NULL PRIMARY KEY,
    line1 varchar(60) NULL, line2 varchar(60) NULL, line3 varchar(60) NULL, line4 varchar(60) NULL,
    line5 varchar(60) NULL, line6 varchar(60) NULL, line7 varchar(60) NULL,
    percentSwitch varchar(1) NULL,
    percentOrAmount float NOT NULL DEFAULT 0,
    value1 float NOT NULL DEFAULT 0,
    value2 float NOT NULL DEFAULT 0,
    codeValue float NOT NULL DEFAULT 0,
    code varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- 1: a payroll that paid nobody is billed all the same (0: it is not billed, with a warning)
    billZeroPayroll int NOT NULL DEFAULT 0
)
GO
-- A billing product of a company: its own quantity, rate and price (0: from the product or the
-- billing table), discount ("%" a percentage), minimum and maximum (0: none), the factor on the
-- table's prices, blocked (billed as a zero line), and how often (a frequency code; empty: every
-- payroll) with the check date it was last billed.
CREATE TABLE dbo.CBillingDetail (
    co varchar(10) NOT NULL,
    productName varchar(40) NOT NULL,
    description varchar(80) NULL,
    text2 varchar(60) NULL,
    billingTable varchar(20) NULL,
    quantity float NOT NULL DEFAULT 0,
    rate float NOT NULL DEFAULT 0,
    price float NOT NULL DEFAULT 0,
    minimum float NOT NULL DEFAULT 0,
    maximum float NOT NULL DEFAULT 0,
    discountType varchar(1) NULL,
    discount float NOT NULL DEFAULT 0,
    tableFactor float NOT NULL DEFAULT 0,
    blocked int NOT NULL DEFAULT 0,
    frequency varchar(10) NULL,
    lastBilled datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, productName)
)
GO
-- A company's miscellaneous checks. number: the company's next check number, given on the first
-- save; status "P" to print, "T" transmitted, "Z" not paid by the bureau.
CREATE TABLE dbo.CMiscCheckHist (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    code varchar(10) NULL,
    checkType varchar(20) NULL,
    createdDate datetime NULL,
    checkDate datetime NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    process int NULL,
    date2 datetime NULL,
    flag int NOT NULL DEFAULT 0,
    name varchar(60) NULL,
    line1 varchar(60) NULL, line2 varchar(60) NULL, line3 varchar(60) NULL, line4 varchar(60) NULL,
    line5 varchar(60) NULL,
    amount money NULL,
    amount2 money NULL,
    amount3 money NULL,
    status varchar(1) NULL,
    listing varchar(8000) NULL,
    bankAccount varchar(36) NULL,
    number int NULL,
    Trans uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- The pay history line the check pays (039_prenote_payment_line.sql).
    paidLine uniqueidentifier NULL,
    -- Transfer checks (checkType 'Transfer', code the transfer's kind, status 'P' printed or 'Z' sent
    -- by ACH, bankAccount the paying account): the payee's city, state and zip, the ACH and check
    -- shares of the amount, the account an ACH credit goes to, the method, the memo and a note.
    payeeCity varchar(40) NULL,
    payeeState varchar(2) NULL,
    payeeZip varchar(10) NULL,
    achAmount money NULL,
    checkAmount money NULL,
    achAccountId varchar(36) NULL,
    paymentMethod varchar(20) NULL,
    memo varchar(1000) NULL,
    note varchar(200) NULL,
    -- The remittance of a payment carried in CTX addenda: a segment count, "*", then the X12 segments.
    remittanceSegments varchar(4000) NULL,
    -- A tax deposit check the removal passes over (1), and the tax payment transfers: the tax code
    -- they pay (identification), the check they pay (reference) and their entry description.
    passOver int NOT NULL DEFAULT 0,
    -- The EFT debit batch a tax payment is released in (its print date) and the record written for it.
    printDate datetime NULL,
    fileRecord varchar(4000) NULL
)
GO
CREATE INDEX CMiscCheckHist_calendar ON dbo.CMiscCheckHist (co, calendarId)
GO
-- The run types every installation has: calendar entries are "Regular" unless they say otherwise.
INSERT INTO SPayrollRunType (runType, description, kind) VALUES ('Regular', 'Regular payroll', 'Standard')
INSERT INTO SPayrollRunType (runType, description, kind) VALUES ('Bonus', 'Bonus payroll', 'Standard')
INSERT INTO SPayrollRunType (runType, description, kind) VALUES ('Adjustment', 'Adjustment payroll', 'Adjustment')
GO
-- A company's named employee filters: a condition over the employee's own columns (EInfo).
CREATE TABLE dbo.CEmployeeFilter (
    co varchar(10) NOT NULL,
    filterName varchar(40) NOT NULL,
    filterText varchar(2000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, filterName)
)
GO
