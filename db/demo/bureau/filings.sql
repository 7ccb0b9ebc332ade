-- The filings the bureau makes for its new clients (loaded after clients.sql and calendars.sql).

-- ------------------------------------------------------------------ the quarterly wage files
-- Each state's quarterly contribution and wage report, by its tax code set (the unemployment tax
-- first): Pennsylvania's UC-2 and UC-2A, Texas's C-3, Illinois's UI-3/40. Each client's task of
-- each quarter is filed by the quarterly wage-file step, which writes one file a state for every
-- client of the task list; Brazos Freight's Illinois tasks are those of the quarters in which it
-- pays Illinois wages.
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, filingMethod, taxCodes, startDate)
  VALUES ('5a1c0000-0000-4000-8000-000000000101', 'PAQTR', 'Pennsylvania Employer''s Report for Unemployment Compensation',
          'Q', 'QtrTask', 'Electronic', 'PASUI,PASIT', '2015-01-01')
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, filingMethod, taxCodes, startDate)
  VALUES ('5a1c0000-0000-4000-8000-000000000102', 'TXQTR', 'Texas Employer''s Quarterly Report',
          'Q', 'QtrTask', 'Electronic', 'TXSUI', '2015-01-01')
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, filingMethod, taxCodes, startDate)
  VALUES ('5a1c0000-0000-4000-8000-000000000103', 'ILQTR', 'Illinois Employer''s Contribution and Wage Report',
          'Q', 'QtrTask', 'Electronic', 'ILSUI,ILSIT', '2015-01-01')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  SELECT 'ALLEG-PAQTR-2024Q' + q.n + '-MM', 'ALLEG', 'PAQTR', q.periodEnd, 'Q', 'QtrMagMedia', 'MagMedia', 'Ready'
  FROM (SELECT '1' AS n, '2024-03-31' AS periodEnd UNION ALL SELECT '2', '2024-06-30'
        UNION ALL SELECT '3', '2024-09-30' UNION ALL SELECT '4', '2024-12-31') q
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  SELECT 'BRAZOS-TXQTR-2024Q' + q.n + '-MM', 'BRAZOS', 'TXQTR', q.periodEnd, 'Q', 'QtrMagMedia', 'MagMedia', 'Ready'
  FROM (SELECT '1' AS n, '2024-03-31' AS periodEnd UNION ALL SELECT '2', '2024-06-30'
        UNION ALL SELECT '3', '2024-09-30' UNION ALL SELECT '4', '2024-12-31') q
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  SELECT 'BRAZOS-ILQTR-2024Q' + q.n + '-MM', 'BRAZOS', 'ILQTR', q.periodEnd, 'Q', 'QtrMagMedia', 'MagMedia', 'Ready'
  FROM (SELECT '3' AS n, '2024-09-30' AS periodEnd UNION ALL SELECT '4', '2024-12-31') q

-- The bureau as the transmitter of the three states' files: Pennsylvania's file states the
-- weeks of the quarter (13), Texas's the bureau's identifier with the Texas Workforce Commission,
-- Illinois's the filing code of a bureau filing for its clients (D3).
INSERT INTO SPreparerTax (preparerCode, taxCode, stateValue1, stateValue2, stateValue3) VALUES ('BUREAU', 'PASUI', '', '13', '')
INSERT INTO SPreparerTax (preparerCode, taxCode, stateValue1, stateValue2, stateValue3) VALUES ('BUREAU', 'TXSUI', '40125', '', '')
INSERT INTO SPreparerTax (preparerCode, taxCode, stateValue1, stateValue2, stateValue3) VALUES ('BUREAU', 'ILSUI', 'D3', '', '')
GO

-- ------------------------------------------------------------------ new hires
-- Each client's new hires go to its state's registry, in the file the demo's new-hire
-- specification writes (db/demo/newhire.sql), month by month.
INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options)
  VALUES ('PANH', 'Pennsylvania New Hire Reporting Program (file)', 'PA', 'NEWHIRE', 1, '')
INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options)
  VALUES ('TXNH', 'Texas Employer New Hire Reporting (file)', 'TX', 'NEWHIRE', 1, '')
INSERT INTO SNewHireInfo (state, startDate, defaultSpec, defaultReport) VALUES ('PA', '2000-01-01', 'NEWHIRE', 'KVT_7201')
INSERT INTO SNewHireInfo (state, startDate, defaultSpec, defaultReport) VALUES ('TX', '2000-01-01', 'NEWHIRE', 'KVT_7201')

-- ------------------------------------------------------------------ the year end
-- Brazos Freight's 1099-NEC set-up: box 1 is its contract mechanic's regular earnings.
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties)
  VALUES ('BRAZOS', '1099NEC', '2024-01-01', '2100-12-31', 'BRAZOS-NEC', 'contactName=Ray Delgado&contactPhone=713-555-0141')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('BRAZOS', 'BRAZOS-NEC', 1, 'NonemployeeComp', 'EREG')
GO
