-- The quarterly tax forms: what a form is (its pages and fields), the values a company's forms
-- were filled with, how many copies of a company's forms are printed, and the copies procedure of
-- the filing steps.
--
-- A form's pageMode is 0 for a main form (its first page, the company's totals), 1 for a
-- continuation (pageCapacity employees a page), any other value for a single page. A field is
-- numbered on its form; its expression is a text between double quotes (printed as it stands),
-- "*" (left empty) or a VBScript expression evaluated in the task's script. x, y, format and the
-- flags after it tell the print step where and how the value is printed.
CREATE TABLE dbo.STaxFormDef (
    formCode varchar(20) NOT NULL PRIMARY KEY,
    description varchar(80) NULL,
    pageMode int NOT NULL DEFAULT 0,
    pageCapacity int NOT NULL DEFAULT 0,
    macroFile varchar(200) NULL,
    agencyMacroFile varchar(200) NULL,
    landscape int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.STaxFormField (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    formCode varchar(20) NOT NULL,
    number int NOT NULL,
    expression varchar(400) NULL,
    notStored int NOT NULL DEFAULT 0,
    x int NOT NULL DEFAULT 0,
    y int NOT NULL DEFAULT 0,
    format varchar(60) NULL,
    isNumeric int NOT NULL DEFAULT 0,
    decimals int NOT NULL DEFAULT 0,
    printZero int NOT NULL DEFAULT 0,
    isDate int NOT NULL DEFAULT 0,
    multiplier float NOT NULL DEFAULT 1,
    rotation int NOT NULL DEFAULT 0
)
GO
CREATE INDEX ix_STaxFormField_formCode ON dbo.STaxFormField (formCode, number)
GO

-- The value a company's form field was filled with for a task code and period end, by its
-- expression: a later run of the same task uses it instead of evaluating the expression again.
CREATE TABLE dbo.CTaxFormValue (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    co varchar(10) NOT NULL,
    taskCode varchar(20) NOT NULL,
    expression varchar(400) NOT NULL,
    periodNumber int NOT NULL DEFAULT 0,
    periodEnd datetime NOT NULL,
    year int NOT NULL DEFAULT 0,
    taxCode varchar(20) NULL,
    created datetime NULL,
    value varchar(400) NULL
)
GO
CREATE INDEX ix_CTaxFormValue_task ON dbo.CTaxFormValue (co, taskCode, periodEnd)
GO

-- How many times each copy of a company's forms is printed: a multiplier per copy type.
CREATE TABLE dbo.CCopySettings (
    co varchar(10) NOT NULL PRIMARY KEY,
    auditCopies int NOT NULL DEFAULT 1,
    testCopies int NOT NULL DEFAULT 1,
    clientCopies int NOT NULL DEFAULT 1,
    sbCopies int NOT NULL DEFAULT 1,
    cpaCopies int NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The client's and the bureau's copies of a company's filing of a task code, from a start date on
-- (an open end is 2100-12-31).
CREATE TABLE dbo.CTaskCopies (
    co varchar(10) NOT NULL,
    taskCode varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NOT NULL DEFAULT ('2100-12-31'),
    clientCount int NOT NULL DEFAULT 1,
    sbCount int NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, taskCode, startDate)
)
GO

-- The copies of a company's filing of a task code in force on the period end: one row, the
-- client's count then the bureau's, as whole-number texts; no row when the company has none set
-- (the caller then prints one of each).
IF OBJECT_ID('dbo.KVT_FilingDispatch_CopiesCount') IS NOT NULL
    DROP PROCEDURE dbo.KVT_FilingDispatch_CopiesCount
GO
CREATE PROCEDURE dbo.KVT_FilingDispatch_CopiesCount @co varchar(10), @taskCode varchar(20), @periodEnd datetime
AS
BEGIN
    SELECT TOP 1 CAST(clientCount AS varchar(10)), CAST(sbCount AS varchar(10))
    FROM CTaskCopies
    WHERE co = @co AND taskCode = @taskCode AND startDate <= @periodEnd AND endDate >= @periodEnd
    ORDER BY startDate DESC
END
GO
