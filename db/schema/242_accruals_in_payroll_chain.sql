-- The accrual step joins the Payroll service's chain right after the calculation: the leave its
-- paychecks paid is drawn from the balances and what they earned is accrued before the checks are
-- numbered. Its hook point is "Accruals".
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
SELECT 'Payroll', 'Full', 15, 15, 'CalcAccruals', ''
WHERE NOT EXISTS (SELECT 1 FROM SServiceJob WHERE serviceCode = 'Payroll' AND serviceLevel = 'Full' AND jobClass = 'CalcAccruals')
GO
INSERT INTO SPayrollHook (jobClass, payrollHookCode, description)
SELECT 'CalcAccruals', 'Accruals', 'With the accruals of the payroll'
WHERE NOT EXISTS (SELECT 1 FROM SPayrollHook WHERE jobClass = 'CalcAccruals')
GO
