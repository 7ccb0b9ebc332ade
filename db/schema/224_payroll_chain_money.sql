-- The Payroll service's chain at level Full, from the calculation to the money: the calculation
-- fanned out over batches (a job completes only when the jobs it queued have, so the steps after
-- it wait for every batch), the post-calculation, then after the accruals and the check numbers
-- the general ledger and billing, the tax liabilities, the tax deposits, the
-- transfers (the invoice among them), the ACH transactions, and the finish last. The bank file
-- joins as a row of an installation's own (it names the installation's ACH set-up).
DELETE FROM SServiceJob WHERE serviceCode = 'Payroll' AND serviceLevel = 'Full' AND jobClass = 'PaycheckCalc'
GO
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
SELECT 'Payroll', 'Full', j.position, j.sequence, j.jobClass, j.properties
FROM (VALUES
    (1, 10, 'ProcessBatches', ''),
    (11, 12, 'PostCalc', ''),
    (40, 40, 'GenTaxLiab', ''),
    (50, 50, 'GenTaxDep', ''),
    (60, 60, 'GenTransfers', ''),
    (70, 70, 'GenAchTrans', '')
) AS j (position, sequence, jobClass, properties)
WHERE NOT EXISTS (SELECT 1 FROM SServiceJob s WHERE s.serviceCode = 'Payroll' AND s.serviceLevel = 'Full'
                  AND s.jobClass = j.jobClass)
GO
-- The hook points of the steps that joined: a company's processing objects run with them.
INSERT INTO SPayrollHook (jobClass, payrollHookCode, description)
SELECT h.jobClass, h.code, h.description
FROM (VALUES
    ('ProcessBatches', 'Calculation', 'With the calculation of the paychecks'),
    ('PostCalc', 'PostCalculation', 'After the calculation'),
    ('GenTaxLiab', 'TaxLiabilities', 'With the tax liabilities'),
    ('GenTaxDep', 'TaxDeposits', 'With the tax deposits'),
    ('GenTransfers', 'Transfers', 'With the transfers'),
    ('GenAchTrans', 'AchTransactions', 'With the ACH transactions'),
    ('CreateAch', 'AchFile', 'With the ACH file')
) AS h (jobClass, code, description)
WHERE NOT EXISTS (SELECT 1 FROM SPayrollHook s WHERE s.jobClass = h.jobClass)
GO
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'CreateAch', 'VoskProcPayroll.CreateAch', 'ACH file'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = 'CreateAch')
GO
