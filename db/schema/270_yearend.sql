-- Year-end: the tax-form records the year-end calculations write and the form printers and
-- electronic files read, the companies' form set-ups with their field definitions, the system's
-- 1099 fields, tax-form processes, company addresses by kind, and the year-end facts of companies,
-- company taxes and deduction codes.

-- One employee's form of one year and tax-form process. The blocks are packed property blocks
-- ("key=value&..."); a correction record names the record it corrects and its kind ("MONIES",
-- "IDENTITY"). seq keeps the order in which records were written. runType is the kind of run that
-- wrote the record ("Original", "Correction", "Reissue"), the record's formMode, which the form
-- printers select by.
CREATE TABLE dbo.CTaxForm (
    seq int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    taxFormId varchar(36) NOT NULL UNIQUE,
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    taxForm varchar(10) NULL,
    periodEnd datetime NULL,
    taxFormProcessId varchar(36) NULL,
    runType varchar(20) NULL,
    calculationDate datetime NULL,
    formData text NULL,
    companyData text NULL,
    employeeData text NULL,
    stateData text NULL,
    localData text NULL,
    correctionOf varchar(36) NULL,
    correctionType varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The W-2's federal boxes and its box 14 ("Other") lines.
    federalData text NULL,
    box14Data text NULL,
    -- When the form was last printed (the W-2 print run's time).
    printedDate datetime NULL
)
GO
CREATE INDEX IX_CTaxForm_Employee ON dbo.CTaxForm (co, id, periodEnd)
GO

-- A company's set-up of a form ("1099M", "1099NEC", "1099R", ...) from a start date on; its
-- properties may hold "codes" (the default 1099-R distribution codes).
CREATE TABLE dbo.CFormSetup (
    co varchar(10) NOT NULL,
    formCode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    setupId varchar(36) NOT NULL,
    description varchar(60) NULL,
    properties varchar(1000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, formCode, startDate)
)
GO

-- The field definitions of a set-up: a field name with a year-to-date line key ("EREG") or a
-- code group name.
CREATE TABLE dbo.CFormSetupField (
    co varchar(10) NOT NULL,
    setupId varchar(36) NOT NULL,
    seq int NOT NULL DEFAULT 0,
    fieldName varchar(60) NOT NULL,
    code varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

-- The system's 1099 fields of each form, in force from a start date: the key of the form block
-- under which a field's amount is stored.
CREATE TABLE dbo.S1099Field (
    taxForm varchar(10) NOT NULL,
    fieldName varchar(60) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    blockKey varchar(60) NOT NULL,
    description varchar(100) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The field's box on the form ("1", "4", "15a"), as the 1096 totals select the fields by.
    fieldCode varchar(10) NULL,
    -- The kind of the field's value ("Money"); the 1099 printer reads the boxes that have one.
    dataType varchar(20) NULL,
    PRIMARY KEY (taxForm, fieldName, startDate)
)
GO

-- A tax-form process: the period a year-end run calculates, and when a run over every employee
-- of a company last finished.
CREATE TABLE dbo.STaxFormProcess (
    taxFormProcessId varchar(36) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    periodEnd datetime NOT NULL,
    lastCalculated datetime NULL,
    properties varchar(1000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The W-2 print run's marks: the forms were published (1) at publishTime, printed at printTime.
    published int NOT NULL DEFAULT 0,
    publishTime datetime NULL,
    printTime datetime NULL,
    -- The 1099 printer's mark: the process is complete (1) since completedDate.
    completed int NOT NULL DEFAULT 0,
    completedDate datetime NULL
)
GO

-- A company's addresses by kind ("W2", "1099", "YearEnd", ...), used in place of its own when
-- enabled.
CREATE TABLE dbo.CAddress (
    co varchar(10) NOT NULL,
    addressType varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    enabled int NOT NULL DEFAULT 1,
    name varchar(100) NULL,
    address1 varchar(60) NULL,
    address2 varchar(60) NULL,
    city varchar(40) NULL,
    state char(2) NULL,
    zip varchar(10) NULL,
    phone varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- 1: the W-2 forms of the company print in sortOrder (employee columns) unless the job says not.
    sortOverride int NOT NULL DEFAULT 0,
    sortOrder varchar(200) NULL,
    PRIMARY KEY (co, addressType, startDate)
)
GO

