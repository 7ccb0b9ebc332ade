-- What the verification of a payroll reads as records: the installation's and the companies' SQL
-- verification tests, whether a company is verified at all, whether a run type blocks the
-- verification, and the detail lines of a payroll (its pay entries' and its paychecks' lines).

-- A SQL verification test: its query, when it runs (first and second run flags 1, not
-- suppressed), its severity (0 informational, 1 does not hold the payroll up, 2 holds it up),
-- whether rows are expected (1) or none (0), and its pass and fail texts with "[column]"
-- placeholders.
IF OBJECT_ID('dbo.SVerificationTest') IS NULL
CREATE TABLE dbo.SVerificationTest (
    testNumber int NOT NULL PRIMARY KEY,
    description varchar(200) NULL,
    sqlText text NULL,
    firstRun int NOT NULL DEFAULT 1,
    severity int NOT NULL DEFAULT 0,
    rowsExpected int NOT NULL DEFAULT 0,
    passText varchar(2000) NULL,
    failText varchar(2000) NULL,
    secondRun int NOT NULL DEFAULT 1,
    suppressed int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
IF OBJECT_ID('dbo.CVerificationTest') IS NULL
CREATE TABLE dbo.CVerificationTest (
    co varchar(10) NOT NULL,
    testNumber int NOT NULL,
    description varchar(200) NULL,
    sqlText text NULL,
    firstRun int NOT NULL DEFAULT 1,
    severity int NOT NULL DEFAULT 0,
    rowsExpected int NOT NULL DEFAULT 0,
    passText varchar(2000) NULL,
    failText varchar(2000) NULL,
    secondRun int NOT NULL DEFAULT 1,
    suppressed int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, testNumber)
)
GO


-- The detail lines of a payroll: its pay entries' lines (source 'E') and its paychecks' lines
-- (source 'H'), each with the employee and batch of its paycheck.
IF OBJECT_ID('dbo.CPayrollDetail') IS NOT NULL DROP VIEW dbo.CPayrollDetail
GO
CREATE VIEW dbo.CPayrollDetail AS
SELECT p.co, p.CALENDARID AS calendarId, p.id, p.batch, 'E' AS source, d.det, d.detCode AS code,
       d.TransType, d.hours, d.rate, d.amount, d.GUIDFIELD AS guidfield
FROM dbo.EPayEntryDetail d INNER JOIN dbo.EPayEntry p ON CAST(p.TRANS AS varchar(40)) = d.TRANS
UNION ALL
SELECT p.co, p.CALENDARID AS calendarId, p.id, p.batch, 'H' AS source, d.det, d.detCode AS code,
       d.TransType, d.hours, d.rate, d.amount, d.GUIDFIELD AS guidfield
FROM dbo.EPayHistDetail d INNER JOIN dbo.EPayHist p ON CAST(p.TRANS AS varchar(40)) = d.TRANS
GO
