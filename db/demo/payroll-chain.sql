-- The demo's bank file in the payroll chain (loaded after service-bureau.sql). The bureau sends
-- its ACH files to Valley Credit Union, where its trust account is, under the bakery's employer
-- number; the credit union is the originating bank (its routing number 322271627 as the
-- originating DFI), whose number begins every batch's trace numbers. After the ACH transactions of a payroll, the bakery's own SQL processing object (hook
-- "AchFile") gathers the payroll's transfers into an ACH batch named after the payroll's calendar
-- entry, and the file step writes that batch to a NACHA file in <runtime home>/output/DEMO/.
UPDATE Company SET federalId = '94-1234567', address1 = '12 Harbor Way', city = 'Monterey', zip = '93940'
  WHERE co = 'DEMO' AND (federalId IS NULL OR federalId = '')
INSERT INTO SAchSetup (setupId, description, outputDirectory, fileName, immediateDestination, immediateDestinationName,
                       immediateOrigin, immediateOriginName, originatingDFI, fileIdModifier, taxPaymentsAsCCD)
  VALUES ('DEMO', 'Payroll files to Valley Credit Union', '', '', '322271627', 'VALLEY CREDIT UNION',
          '1941234567', 'PAYROLL BUREAU', '322271627', 'A', 1)
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
  VALUES ('Payroll', 'Full', 80, 80, 'CreateAch', 'AchSetup=DEMO')
-- The agencies' checks after the general ledger and billing and before the tax money: a due
-- agency's own check, and the check that pays a garnishment while its payee's account prenotes
-- (the transfers move that check's money in place of the withheld line's).
INSERT INTO SServiceJob (serviceCode, serviceLevel, position, sequence, jobClass, properties)
  VALUES ('Payroll', 'Full', 35, 35, 'GenAgencyChks', '')
-- The tax deposits' payments have no receiving bank account here (the bureau pays them from its
-- trust account through the tax agencies' own payment files): the hook leaves them out of the
-- bank file.
INSERT INTO CProcessingObject (co, objectId, name, objectType, mode, payrollHookCode, sqlText)
  VALUES ('DEMO', 'ACHBATCH', 'The payroll''s ACH transfers into one batch', 'SQL', 'Payroll', 'AchFile',
          'UPDATE CAchTransfers SET achBatch = [paramCalendarId]
           WHERE co = [paramCo] AND calendarId = [paramCalendarId] AND (achBatch IS NULL OR achBatch = '''')
             AND NOT (entrydesc = ''TAXPAYMENT'' AND ISNULL(transit, '''') = '''')')
GO
-- The bakery's tax deposits, by the schedules of db/taxdata/deposit-schedules.txt. Its federal
-- taxes (income tax withheld and both shares of social security and Medicare, about 1,600.00 a
-- bi-weekly payroll and 600.00 a semi-monthly one) came to more than $50,000 in its lookback
-- period, so it deposits on the federal semi-weekly schedule: the taxes go together ("FITW"), a
-- Wednesday to Friday payday's by the next Wednesday, a Saturday to Tuesday payday's by the next
-- Friday. California's income tax withheld goes with its disability insurance, by California's
-- rule for an employer on the federal semi-weekly schedule (under 350.00 by the quarter's end).
-- Unemployment taxes are not deposited with the payrolls.
INSERT INTO STaxCode (tcode, description, taxType, isFederal) VALUES ('FITW', 'Federal tax deposit', 'FED', 1)
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('FITW', '2015-01-01')
UPDATE STaxCode SET depositWith = 'FITW' WHERE tcode IN ('FIT', 'SS', 'SSER', 'MED', 'MEDER')
UPDATE STaxCode SET depositWith = 'CASIT' WHERE tcode = 'CASDI'
INSERT INTO CTax (co, tcode, startDate, description, priority, depositFrequency)
  VALUES ('DEMO', 'FITW', '2015-04-01', 'Federal tax deposit', 99, 'SEMIWEEKLY')
UPDATE CTax SET depositFrequency = 'FED-SEMIWEEKLY' WHERE co = 'DEMO' AND tcode = 'CASIT'
GO
