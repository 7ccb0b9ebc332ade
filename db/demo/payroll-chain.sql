-- The demo's bank file in the payroll chain (loaded after service-bureau.sql). The bureau sends
-- its ACH files to Valley Credit Union, where its trust account is, under the bakery's employer
-- number. After the ACH transactions of a payroll, the bakery's own SQL processing object (hook
-- "AchFile") gathers the payroll's transfers into an ACH batch named after the payroll's calendar
-- entry, and the file step writes that batch to a NACHA file in <runtime home>/output/DEMO/.
UPDATE Company SET federalId = '94-1234567', address1 = '12 Harbor Way', city = 'Monterey', zip = '93940'
  WHERE co = 'DEMO' AND (federalId IS NULL OR federalId = '')
INSERT INTO SAchSetup (setupId, description, outputDirectory, fileName, immediateDestination, immediateDestinationName,
                       immediateOrigin, immediateOriginName, fileIdModifier, taxPaymentsAsCCD)
  VALUES ('DEMO', 'Payroll files to Valley Credit Union', '', '', '322271627', 'VALLEY CREDIT UNION',
          '1941234567', 'PAYROLL BUREAU', 'A', 1)
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
  VALUES ('Payroll', 'Full', 80, 80, 'CreateAch', 'AchSetup=DEMO')
-- The agencies' checks after the general ledger and billing and before the tax money: a due
-- agency's own check, and the check that pays a garnishment while its payee's account prenotes
-- (the transfers move that check's money in place of the withheld line's).
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
  VALUES ('Payroll', 'Full', 35, 35, 'GenAgencyChks', '')
INSERT INTO CProcessingObject (co, objectId, name, objectType, mode, payrollHookCode, sqlText)
  VALUES ('DEMO', 'ACHBATCH', 'The payroll''s ACH transfers into one batch', 'SQL', 'Payroll', 'AchFile',
          'UPDATE CAchTransfers SET achBatch = [paramCalendarId]
           WHERE co = [paramCo] AND calendarId = [paramCalendarId] AND (achBatch IS NULL OR achBatch = '''')')
GO
