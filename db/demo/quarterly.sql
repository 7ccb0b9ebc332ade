-- The demo company's quarterly filings (loaded after service-bureau.sql).
--
-- "CAQTR" is California's quarterly contribution return and wage report: its tax code set names
-- the state's unemployment tax first, then the training tax, disability insurance and income tax
-- the return reports. DEMO's first quarter of 2024 has its wage-file task (copy type "MagMedia",
-- filed by the quarterly wage-file step), and so do its second, third and fourth.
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
