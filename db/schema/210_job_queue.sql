-- The job queue run by workers (vosk-job --worker): who runs a job and until when its lease
-- holds, how often it was tried and why it ended; the job classes with the processor each runs;
-- the indexes the workers' queries use. An older database gains the columns it lacks.

-- The job classes: the processor (ProgID) a job of the class runs, its default properties (a
-- packed property block a submitter starts from) and how many times a worker takes a job of the
-- class whose worker was lost. A job whose class has no row runs the class name as a ProgID.
IF OBJECT_ID('dbo.SJobClass') IS NULL
CREATE TABLE dbo.SJobClass (
    jobClass varchar(64) NOT NULL PRIMARY KEY,
    progId varchar(128) NULL,
    description varchar(255) NULL,
    defaultProperties text NULL,
    maxTries int NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The payroll steps by the class names the payroll run submits them under.
INSERT INTO SJobClass (jobClass, progId, description)
SELECT c.jobClass, 'VoskProcPayroll.' + c.jobClass, c.description
FROM (VALUES
    ('PayrollProcess', 'Top level payroll processor'),
    ('SubmitPayroll', 'Payroll submission'),
    ('StartPayroll', 'Starting a payroll'),
    ('ProcessBatches', 'Batch calculation of a payroll'),
    ('ProcessBatch', 'Calculation of up to 100 employees'),
    ('PaycheckCalc', 'Paycheck calculation'),
    ('Precalc', 'Pre-calculation'),
    ('PostCalc', 'Post-calculation clean-up'),
    ('PayrollFinish', 'Payroll finish'),
    ('DeleteProcess', 'Payroll deletion'),
    ('AssignChkNbrs', 'Check numbering'),
    ('CalcGL', 'General ledger'),
    ('GenTaxLiab', 'Tax liabilities'),
    ('GenTaxDep', 'Tax deposits'),
    ('GenAgencyChks', 'Agency checks'),
    ('GenBilling', 'Billing'),
    ('GenLaborDist', 'Labor distribution'),
    ('GenWorkersComp', 'Workers compensation'),
    ('GenTransfers', 'Transfers'),
    ('GenAchTrans', 'ACH transactions'),
    ('CalcAccruals', 'Accruals'),
    ('UpdateYtd', 'Year-to-date update'),
    ('RecalcTaxables', 'Re-calculation of taxable wages')
) AS c (jobClass, description)
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = c.jobClass)
GO

-- The workers' queries: runnable jobs by state, oldest first; the jobs waiting for a job.
BEGIN TRY
    CREATE INDEX IX_SJob_state ON SJob (state, submitTime, job)
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    CREATE INDEX IX_SJobDependent_dependent ON SJobDependent (dependent)
END TRY
BEGIN CATCH
END CATCH
GO
