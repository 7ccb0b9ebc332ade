-- What a payroll run queues: the installation's service catalogue (which jobs a service brings at
-- each of its levels, in sequence groups), the hook points of job classes and the processing
-- objects (payroll hooks) that hang on them, the installation's numeric settings, and the
-- check-printing control of calendar entries and run types.

-- The catalogue: a service code, its levels, and the jobs of each level. Jobs of one level run in
-- groups of equal sequence numbers, each group after the one before; position is the order of
-- the jobs within the level. properties is the job's own property block, to which the company's
-- service text is added. A step is added to a service's chain by adding its row here.
CREATE TABLE dbo.SServiceCatalog (
    serviceCode varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
CREATE TABLE dbo.SServiceLevel (
    serviceCode varchar(20) NOT NULL,
    serviceLevel varchar(20) NOT NULL,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (serviceCode, serviceLevel)
)
GO
CREATE TABLE dbo.SServiceJob (
    serviceCode varchar(20) NOT NULL,
    serviceLevel varchar(20) NOT NULL,
    position int NOT NULL,
    sequence int NOT NULL,
    jobClass varchar(64) NOT NULL,
    properties varchar(2000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (serviceCode, serviceLevel, position)
)
GO

-- The hook point of a job class: the processing objects whose payrollHookCode names it run with
-- the jobs of that class (SQL objects as "SQLProc" jobs, programs as "RunProgram" jobs).
CREATE TABLE dbo.SPayrollHook (
    jobClass varchar(64) NOT NULL PRIMARY KEY,
    payrollHookId uniqueidentifier NOT NULL DEFAULT (newid()),
    payrollHookCode varchar(40) NOT NULL,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- A program the installation offers to every company as a processing object: a company's object
-- with usesSystemObject 1 runs this program with these arguments.
CREATE TABLE dbo.SProcessingObject (
    objectId varchar(40) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    program varchar(260) NULL,
    arguments varchar(1000) NULL,
    extraProperties varchar(1000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The SQL an installation's processing object runs for a company whose object names it.
    sqlText text NULL
)
GO

-- A company's processing objects. objectType "SQL" (sqlText, run by the SQL processing-objects
-- step) or "Application" (a program, run by the job system without a shell: arguments are split
-- at blanks, double quotes group). mode "Payroll": the payroll waits for it; "Queue": queued
-- apart, held until released. frequencyCode empty: every payroll; else when the company's
-- frequency code says it is due since lastRunDate (1995-01-01: never ran).
CREATE TABLE dbo.CProcessingObject (
    co varchar(10) NOT NULL,
    objectId varchar(40) NOT NULL,
    name varchar(60) NULL,
    objectType varchar(20) NOT NULL DEFAULT 'SQL',
    mode varchar(20) NOT NULL DEFAULT 'Payroll',
    active int NOT NULL DEFAULT 1,
    startDate datetime NOT NULL DEFAULT ('2000-01-01'),
    endDate datetime NOT NULL DEFAULT ('2100-12-31'),
    payrollHookCode varchar(40) NULL,
    frequencyCode varchar(10) NULL,
    lastRunDate datetime NOT NULL DEFAULT ('1995-01-01'),
    usesSystemObject int NOT NULL DEFAULT 0,
    systemObjectId varchar(40) NULL,
    program varchar(260) NULL,
    arguments varchar(1000) NULL,
    extraProperties varchar(1000) NULL,
    sqlText text NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, objectId)
)
GO

-- The installation's numeric settings by name ("ProcDebug": from that sequence on, the entries of
-- a payroll run are queued held, for an operator to release one by one; 0 or 1: none held).
CREATE TABLE dbo.SSetting (
    name varchar(40) NOT NULL PRIMARY KEY,
    numberValue int NOT NULL DEFAULT 0,
    textValue varchar(200) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The hook jobs' processors: SQL hooks run in the SQL processing-objects step; programs in the
-- job system's own program runner.
INSERT INTO SJobClass (jobClass, progId, description)
SELECT c.jobClass, c.progId, c.description
FROM (VALUES
    ('SQLProc', 'VoskProcPayroll.SQLProcessingObjects', 'SQL processing objects of a payroll hook'),
    ('RunProgram', 'VoskJobs.RunProgram', 'A program of a payroll hook')
) AS c (jobClass, progId, description)
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = c.jobClass)
GO

-- The Payroll service at level Full: the steps of a payroll that exist today. The calculation
-- takes every employee with pay entries in the payroll ("emps=*"); numbering follows; then the
-- general ledger and billing; the finish step last. Tax liabilities, deposits, transfers, ACH
-- transactions and the bank file join as rows between the numbering and the finish.
INSERT INTO SServiceCatalog (serviceCode, description) VALUES ('Payroll', 'Payroll processing')
INSERT INTO SServiceLevel (serviceCode, serviceLevel, description) VALUES ('Payroll', 'Full', 'Full service payroll')
-- New-hire reporting at level Full: its step joins as a row; until then the level queues nothing.
INSERT INTO SServiceCatalog (serviceCode, description) VALUES ('NewHire', 'New-hire reporting')
INSERT INTO SServiceLevel (serviceCode, serviceLevel, description) VALUES ('NewHire', 'Full', 'New hires reported by the bureau')
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
SELECT 'Payroll', 'Full', j.position, j.sequence, j.jobClass, j.properties
FROM (VALUES
    (1, 10, 'PaycheckCalc', 'emps=*'),
    (2, 20, 'AssignChkNbrs', ''),
    (3, 30, 'CalcGL', ''),
    (4, 30, 'GenBilling', ''),
    (5, 90, 'PayrollFinish', '')
) AS j (position, sequence, jobClass, properties)
GO

-- The hook points of the payroll's steps.
INSERT INTO SPayrollHook (jobClass, payrollHookCode, description)
SELECT h.jobClass, h.code, h.description
FROM (VALUES
    ('PaycheckCalc', 'Calculation', 'With the calculation of the paychecks'),
    ('AssignChkNbrs', 'Numbering', 'With the numbering of the checks'),
    ('CalcGL', 'GeneralLedger', 'With the general ledger'),
    ('GenBilling', 'Billing', 'With the billing'),
    ('PayrollFinish', 'Finish', 'With the finish of the payroll')
) AS h (jobClass, code, description)
GO

INSERT INTO SSetting (name, numberValue, textValue) VALUES ('ProcDebug', 0, NULL)
GO
