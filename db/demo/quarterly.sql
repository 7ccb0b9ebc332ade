-- The demo company's quarterly filings (loaded after service-bureau.sql).
--
-- "CAQTR" is California's quarterly contribution return and wage report: its tax code set names
-- the state's unemployment tax first, then the training tax, disability insurance and income tax
-- the return reports. DEMO's first quarter of 2024 has its wage-file task (copy type "MagMedia",
-- filed by the quarterly wage-file step), its client return and its payment; its second, third and
-- fourth quarters have their wage-file tasks too.
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, filingMethod, taxCodes, startDate)
  VALUES ('5a1c0000-0000-4000-8000-000000000001', 'CAQTR', 'California Quarterly Contribution Return and Report of Wages',
          'Q', 'QtrTask', 'Paper', 'CASUI,CAETT,CASDI,CASIT', '2015-01-01')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAQTR-2024Q1-MM', 'DEMO', 'CAQTR', '2024-03-31', 'Q', 'QtrMagMedia', 'MagMedia', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAQTR-2024Q2-MM', 'DEMO', 'CAQTR', '2024-06-30', 'Q', 'QtrMagMedia', 'MagMedia', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAQTR-2024Q3-MM', 'DEMO', 'CAQTR', '2024-09-30', 'Q', 'QtrMagMedia', 'MagMedia', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAQTR-2024Q4-MM', 'DEMO', 'CAQTR', '2024-12-31', 'Q', 'QtrMagMedia', 'MagMedia', 'Ready')

-- The return of the bureau's making that the CAQTR client task fills: a totals page (CA-DE9: the
-- quarter's wages and taxes) and continuation pages of seven employees each (CA-DE9C), needed
-- when the quarter has employees with wages of the set's first tax.
INSERT INTO STaxScheduledForm (taskDefId, position, formCode, condition)
  VALUES ('5a1c0000-0000-4000-8000-000000000001', 1, 'CA-DE9', NULL)
INSERT INTO STaxScheduledForm (taskDefId, position, formCode, condition)
  VALUES ('5a1c0000-0000-4000-8000-000000000001', 2, 'CA-DE9C', 'Function HasEmployees
HasEmployees = RecordCount
End Function')
INSERT INTO STaxFormDef (formCode, description, pageMode, pageCapacity)
  VALUES ('CA-DE9', 'Quarterly contribution return (totals)', 0, 0)
INSERT INTO STaxFormDef (formCode, description, pageMode, pageCapacity)
  VALUES ('CA-DE9C', 'Quarterly wage report (employees)', 1, 7)
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 1, 'Name')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 2, 'PeriodNumber')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 3, 'TaxFigure2(1)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 4, 'TaxFigure1(1)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 5, 'TaxWithheld(1)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 6, 'TaxFigure1(2)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 7, 'TaxWithheld(2)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 8, 'TaxFigure1(3)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 9, 'TaxWithheld(3)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 10, 'TaxFigure2(4)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 11, 'TaxWithheld(4)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 12, 'RecordCount')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 13, 'DueDate')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('CA-DE9', 14, 'fsname')
INSERT INTO STaxFormField (formCode, number, expression, notStored)
  SELECT 'CA-DE9C', 100 * f.k + n.n,
         CASE f.k WHEN 1 THEN 'Employee(' + CAST(n.n AS varchar(2)) + ').SSN'
                  WHEN 2 THEN 'Employee(' + CAST(n.n AS varchar(2)) + ').LastName & ", " & Employee(' + CAST(n.n AS varchar(2)) + ').FirstName'
                  WHEN 3 THEN 'Employee(' + CAST(n.n AS varchar(2)) + ').Wages(1)'
                  WHEN 4 THEN 'Employee(' + CAST(n.n AS varchar(2)) + ').Wages(4)'
                  ELSE 'Employee(' + CAST(n.n AS varchar(2)) + ').Withheld(4)' END, 1
  FROM (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) f
  CROSS JOIN (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5
              UNION ALL SELECT 6 UNION ALL SELECT 7) n
-- Where the print step puts each value, in its units (the cursor's X / 2 + 10, Y / 2 - 100 dots
-- from the logical page): the totals page a field a line (200 units, a sixth of an inch), the
-- continuation's five columns (SSN, name, wages, taxable wages, withholding) an employee a line.
UPDATE STaxFormField SET x = 1000, y = 400 + 200 * number WHERE formCode = 'CA-DE9'
UPDATE STaxFormField SET x = CASE number / 100 WHEN 1 THEN 200 WHEN 2 THEN 1100 WHEN 3 THEN 2700
                               WHEN 4 THEN 3500 ELSE 4300 END,
                         y = 400 + 200 * (number - 100 * (number / 100)) WHERE formCode = 'CA-DE9C'
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAQTR-2024Q1-CL', 'DEMO', 'CAQTR', '2024-03-31', 'Q', 'QtrTask', 'Client', 'Ready')

-- "CAPAY" pays what the quarter still owes of the state's unemployment, training, disability and
-- income taxes: its deposit expression adds the four taxes' outstanding liabilities.
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, filingMethod, depositExpression,
                         taxCodes, startDate)
  VALUES ('5a1c0000-0000-4000-8000-000000000004', 'CAPAY', 'California quarterly tax payment', 'Q', 'QtrTask', 'Check',
          'TaxAmount(1) + TaxAmount(2) + TaxAmount(3) + TaxAmount(4)', 'CASUI,CAETT,CASDI,CASIT', '2015-01-01')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAPAY-2024Q1', 'DEMO', 'CAPAY', '2024-03-31', 'Q', 'QtrTask', 'Payment', 'Ready')
