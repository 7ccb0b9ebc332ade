-- The demo company's year end of 2024 (examples/year.sh loads it once the year's payrolls are
-- paid): the tax-form process the year's W-2s and 1099s are calculated and printed under, and the
-- company's 1099-NEC set-up, whose box 1 (nonemployee compensation) is the contractor's regular
-- earnings, with the contact the forms print.
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey, fieldCode, dataType)
  VALUES ('1099NEC', 'NonemployeeComp', '2020-01-01', '2100-12-31', 'Box1', '1', 'Money')
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties)
  VALUES ('DEMO', '1099NEC', '2024-01-01', '2100-12-31', 'DEMO-NEC', 'contactName=Payroll Office&contactPhone=510-555-0100')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('DEMO', 'DEMO-NEC', 1, 'NonemployeeComp', 'EREG')
