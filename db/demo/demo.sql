-- The demo company: a bakery with two locations in California, paid weekly and bi-weekly (hourly
-- staff) and semi-monthly (salaried staff), with its codes and their taxability, taxes, benefit
-- plans, accruals, workers' compensation classes, its 2024 calendar, services, a custom tab and a
-- few employees. Load it into a fresh database built from the schema (db/demo/load-demo.sh does
-- both).

-- ------------------------------------------------------------------ system records
-- A tax code's type is what a hire asks for among the codes related to a withholding code: the
-- federal withholding code brings the federal taxes (FED), the state's withholding code its other
-- employee taxes (SITW) and its unemployment taxes (SUI). Every related code has its dated detail.
INSERT INTO SFolder (folderName, path) VALUES ('Reports', 'reports/')
INSERT INTO SUser (userName, fullName, isAdmin) VALUES ('admin', 'Administrator', 1)
INSERT INTO SUser (userName, fullName, isAdmin) VALUES ('clerk', 'Payroll Clerk', 0)
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFederalWithholding, isFederal, filingStatuses, defaultFilingStatus)
  VALUES ('FIT', 'Federal income tax', 'EE', 10, 1, 1, 'S,M,H', 'S')
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal) VALUES ('SS', 'Social security', 'FED', 20, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal, ficaFamilyCode) VALUES ('SSER', 'Social security, employer', 'FED', 21, 1, 1, 'SS-R')
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal) VALUES ('MED', 'Medicare', 'FED', 30, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal, ficaFamilyCode) VALUES ('MEDER', 'Medicare, employer', 'FED', 31, 1, 1, 'MED-R')
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFederal, unemployment) VALUES ('FUTA', 'Federal unemployment', 'FED', 40, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isStateWithholding, filingStatuses, defaultFilingStatus)
  VALUES ('CASIT', 'California income tax', 'EE', 'CA', 50, 1, 'S,M,H', 'S')
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) VALUES ('CASUI', 'California unemployment', 'SUI', 'CA', 60, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('CAETT', 'California employment training tax', 'SUI', 'CA', 61)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('CASDI', 'California disability', 'SITW', 'CA', 62)
-- The codes the year-end forms know these taxes by.
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
UPDATE STaxCode SET yearEndCode = 'CA' WHERE tcode = 'CASIT'
UPDATE STaxCode SET yearEndCode = 'CASDI-E' WHERE tcode = 'CASDI'
INSERT INTO STaxCodeDetail (tcode, startDate, endDate, allowsExemptions) VALUES ('FIT', '2000-01-01', '2019-12-31', 1)
INSERT INTO STaxCodeDetail (tcode, startDate, allowsAddlIncomeDeductions, allowsTaxCredits) VALUES ('FIT', '2020-01-01', 1, 1)
INSERT INTO STaxCodeDetail (tcode, startDate, allowsExemptions, allowsExemptions2) VALUES ('CASIT', '2000-01-01', 1, 1)
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('SS', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('MED', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('SSER', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('MEDER', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('FUTA', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASUI', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CAETT', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASDI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'SS', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'SSER', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'MED', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'MEDER', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'FUTA', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('SS', 'SSER', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('MED', 'MEDER', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('CASIT', 'CASUI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('CASIT', 'CAETT', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('CASIT', 'CASDI', '2000-01-01')
INSERT INTO SNewHireSetup (code, description, state) VALUES ('CA', 'California new-hire registry', 'CA')
INSERT INTO SNewHireStateRule (state, startDate, endDate, reportable) VALUES ('CA', '2000-01-01', '2099-12-31', 1)
INSERT INTO SBank (transit, bankName) VALUES ('121000358', 'First Coast Bank')
INSERT INTO SBank (transit, bankName) VALUES ('322271627', 'Valley Credit Union')
INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('CHECKS', 'Check stock', 'pdf')
INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('PLAIN', 'Plain paper', 'pdf')
GO

-- ------------------------------------------------------------------ the employee table
-- The employee table comes with the employee objects; the columns the demo fills are added
-- when that table does not have them yet.
IF OBJECT_ID('dbo.EInfo') IS NULL
CREATE TABLE dbo.EInfo (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    firstname varchar(40) NULL,
    lastname varchar(40) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD ssn varchar(11) NULL
END TRY
BEGIN CATCH
END CATCH
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD hireDate datetime NULL
END TRY
BEGIN CATCH
END CATCH
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD termDate datetime NULL
END TRY
BEGIN CATCH
END CATCH
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD empStatus varchar(10) NULL
END TRY
BEGIN CATCH
END CATCH
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD payFrequency varchar(10) NULL
END TRY
BEGIN CATCH
END CATCH
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD empType varchar(10) NULL
END TRY
BEGIN CATCH
END CATCH
BEGIN TRY
    ALTER TABLE dbo.EInfo ADD email varchar(100) NULL
END TRY
BEGIN CATCH
END CATCH
GO

-- ------------------------------------------------------------------ the company
INSERT INTO Company (co, name, state, nextEmployeeID, currentCalendarId, reptFromProcess, reptToProcess,
    defaultEmployeeStatus, defaultPayFrequency, defaultCC1, defaultCC2, ccCaption1, ccCaption2, startDateRule, startDate,
    rateStartDateRule, accrualStartDateRule, deductionStartDateRule, earningStartDateRule, wcStartDateRule,
    dedStartDateOption, autoPayStartDateOption, laborAllocationOption, prevailingWageOption,
    newRecordStartDateOption, newRecordDefaultStartDate, prenotePeriod, useSSYTD, script)
  VALUES ('DEMO', 'Harbor Light Bakery, Inc.', 'CA', '1007', 'DEMO-W-2024-03', 2024010501, 2024011901,
    'A', 'W', 'PROD', 'SF', 'Department', 'Location', 'Hire Date', '2015-04-01',
    'Hire Date', 'Hire Date', 'Check Date', 'Check Date', 'Hire Date',
    'Calendar Period Begin', 'Calendar Period Begin', 'None', 'None',
    'Current Date', '2024-01-01', 10, 0,
    'Function EEdu_SaveChanges(oSystem, oCompany, oEmployee, oEntity)
  '' Education records need a school name.
  EEdu_SaveChanges = Len(oEntity.Field("school")) > 0
End Function
')
INSERT INTO CPayFrequency (co, code, description, taxPeriods) VALUES ('DEMO', 'W', 'Weekly', 52)
INSERT INTO CPayFrequency (co, code, description, taxPeriods) VALUES ('DEMO', 'B', 'Bi-weekly', 26)
INSERT INTO CPayFrequency (co, code, description, taxPeriods) VALUES ('DEMO', 'S', 'Semi-monthly', 24)
INSERT INTO CPayFrequency (co, code, description, taxPeriods) VALUES ('DEMO', 'M', 'Monthly', 12)
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('DEMO', 'DEMO-W-2024-01', 'W', '2023-12-25', '2023-12-31', '2024-01-05', 'Processed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('DEMO', 'DEMO-W-2024-02', 'W', '2024-01-01', '2024-01-07', '2024-01-12', 'Processed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('DEMO', 'DEMO-W-2024-03', 'W', '2024-01-08', '2024-01-14', '2024-01-19', 'Open')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('DEMO', 'DEMO-W-2024-04', 'W', '2024-01-15', '2024-01-21', '2024-01-26', 'Scheduled')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('DEMO', 'DEMO-S-2024-01', 'S', '2024-01-01', '2024-01-15', '2024-01-15', 'Scheduled')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('DEMO', 'DEMO-S-2024-02', 'S', '2024-01-16', '2024-01-31', '2024-01-31', 'Scheduled')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-W-2024-01', 'A', '2023-12-25', '2023-12-31', '2024-01-05')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-W-2024-02', 'A', '2024-01-01', '2024-01-07', '2024-01-12')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-W-2024-03', 'A', '2024-01-08', '2024-01-14', '2024-01-19')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-W-2024-03', 'B', '2024-01-08', '2024-01-14', '2024-01-19')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-W-2024-03', 'VM01', '2024-01-01', '2024-01-14', '2024-01-19')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-W-2024-04', 'A', '2024-01-15', '2024-01-21', '2024-01-26')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-S-2024-01', 'A', '2024-01-01', '2024-01-15', '2024-01-15')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate)
  VALUES ('DEMO', 'DEMO-S-2024-02', 'A', '2024-01-16', '2024-01-31', '2024-01-31')

INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'REG', 'Regular pay', 'HRS', 0, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, calcCodeLocked, rateLocked) VALUES ('DEMO', 'OT', 'Overtime', 'HRS', 0, 'E', 1, 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, calcCodeLocked, rateLocked) VALUES ('DEMO', 'DT', 'Double time', 'HRS', 0, 'E', 1, 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'HOL', 'Holiday', 'HRS', 0, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'VAC', 'Vacation', 'HRS', 0, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'SICK', 'Sick leave', 'HRS', 0, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, amount, frequency, maximum, beginDateFlag) VALUES ('DEMO', 'BON', 'Bonus', 'FLAT', 0, 'E', 5000, 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'COMM', 'Commission', 'PCT', 0.02, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, agency) VALUES ('DEMO', 'TIPS', 'Reported tips', 'FLAT', 'E', NULL)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, annualMaximum, tabled) VALUES ('DEMO', 'MILE', 'Mileage', 'UNITS', 0.67, 'E', 3000, 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, annualMaximum, is401k, pretax, electronicPayment, agency)
  VALUES ('DEMO', '401K', '401(k) deferral', 10, 'PCT', 0.04, 'E', 23000, 1, 1, 1, 'PLANADM')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, annualMaximum, is401k, electronicPayment, agency)
  VALUES ('DEMO', 'ROTH', 'Roth 401(k)', 11, 'PCT', 0, 'E', 23000, 1, 1, 'PLANADM')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax, calcCodeLocked) VALUES ('DEMO', 'MED', 'Medical', 20, 'FLAT', 62.5, 'E', 1, 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax, calcCodeLocked) VALUES ('DEMO', 'DEN', 'Dental', 21, 'FLAT', 8.75, 'E', 1, 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax, calcCodeLocked) VALUES ('DEMO', 'VIS', 'Vision', 22, 'FLAT', 2.4, 'E', 1, 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, annualMaximum, pretax) VALUES ('DEMO', 'FSA', 'Health FSA', 30, 'FLAT', 0, 'E', 3200, 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, maximum, arrears, electronicPayment, agency)
  VALUES ('DEMO', 'GARN', 'Wage garnishment', 5, 'PCT', 0.25, 'E', 0, 1, 1, 'CASDU')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, agency) VALUES ('DEMO', 'UW', 'United Way', 90, 'FLAT', 5, 'E', 'UWAY')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, arrears) VALUES ('DEMO', 'LOAN', 'Employee loan', 80, 'FLAT', 50, 'E', 1)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'FIT', '2015-04-01', 'Federal income tax', 10)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'SS', '2015-04-01', 'Social security', 20)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'SSER', '2015-04-01', 'Social security, employer', 21)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'MED', '2015-04-01', 'Medicare', 30)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'MEDER', '2015-04-01', 'Medicare, employer', 31)
INSERT INTO CTax (co, tcode, startDate, description, priority, unemployment) VALUES ('DEMO', 'FUTA', '2015-04-01', 'Federal unemployment', 40, 1)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'CASIT', '2015-04-01', 'California income tax', 50)
INSERT INTO CTax (co, tcode, startDate, description, priority, unemployment) VALUES ('DEMO', 'CASUI', '2015-04-01', 'California unemployment', 60, 1)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'CAETT', '2015-04-01', 'California employment training tax', 61)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('DEMO', 'CASDI', '2015-04-01', 'California disability', 62)
INSERT INTO CEmployeeStatus (co, code, description, statusClass) VALUES ('DEMO', 'A', 'Active', 'A')
INSERT INTO CEmployeeStatus (co, code, description, statusClass) VALUES ('DEMO', 'L', 'Leave of absence', 'L')
INSERT INTO CEmployeeStatus (co, code, description, statusClass) VALUES ('DEMO', 'S', 'Seasonal layoff', 'L')
INSERT INTO CEmployeeStatus (co, code, description, statusClass) VALUES ('DEMO', 'T', 'Terminated', 'T')
INSERT INTO CEmployeeStatus (co, code, description, statusClass) VALUES ('DEMO', 'R', 'Retired', 'T')
INSERT INTO CEmployeeType (co, code, description) VALUES ('DEMO', 'FT', 'Full time')
INSERT INTO CEmployeeType (co, code, description) VALUES ('DEMO', 'PT', 'Part time')
INSERT INTO CEmployeeType (co, code, description) VALUES ('DEMO', 'SEAS', 'Seasonal')
INSERT INTO CEmployeeType (co, code, description) VALUES ('DEMO', 'TEMP', 'Temporary')
INSERT INTO CPayrollGroup (co, groupId, description, criteria) VALUES ('DEMO', 'DEMO-HOURLY', 'Hourly staff', 'payFrequency = ''W''')
INSERT INTO CPayrollGroup (co, groupId, description, criteria) VALUES ('DEMO', 'DEMO-SALARIED', 'Salaried staff', 'payFrequency = ''S''')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('DEMO', 'NewHire', '2015-04-01', 'Full', 'newhireSetupCode=CA')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('DEMO', 'DirectDeposit', '2015-04-01', 'Full', 'prenote=1&bank=121000358')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('DEMO', 'TaxFiling', '2015-04-01', 'Full', 'quarterly=1&annual=1')
INSERT INTO CCustomTab (co, tabId, tabName) VALUES ('DEMO', 101, 'Food safety')
INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) VALUES ('DEMO', 1011, 101, 'Handler card number', 'text', '')
INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) VALUES ('DEMO', 1012, 101, 'Card expires', 'date', '')
INSERT INTO CCustomTab (co, tabId, tabName) VALUES ('DEMO', 102, 'Uniform')
INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) VALUES ('DEMO', 1021, 102, 'Apron size', 'text', 'M')
INSERT INTO CApplicant (co, applicantId, firstname, lastname, homePhone, ethnicity, email, positionCode, veteranDesc, disabilityDesc, citizenship)
  VALUES ('DEMO', 'DEMO-APP-0001', 'Marisol', 'Ortega', '415-555-0148', 'Hispanic or Latino', 'marisol.ortega@example.com', 'BAKER', 'Not a veteran', 'No', 'US citizen')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, attributeValue) VALUES ('DEMO', 'DEMO-MEMO', 'Check memo', 'Thank you for your work')
INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, deductNetOfContribution) VALUES ('DEMO', 'PPO', 'PPO medical', 'MED', 'MED', 1)
INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, deductNetOfContribution) VALUES ('DEMO', 'DENT', 'Dental', 'DEN', 'DEN', 0)
INSERT INTO CFrequencyCode (co, code, description, minDays, periodInMonth) VALUES ('DEMO', 'E', 'Every check', 0, 0)
INSERT INTO CFrequencyCode (co, code, description, minDays, periodInMonth) VALUES ('DEMO', 'M1', 'First check of the month', 0, 1)
INSERT INTO CFrequencyCode (co, code, description, minDays, periodInMonth) VALUES ('DEMO', 'Q', 'Once a quarter', 85, 0)
INSERT INTO CWCSettings (co, defaultWcc, codeRequired) VALUES ('DEMO', '2003', 1)
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, email)
  VALUES ('DEMO', '1001', 'Elena', 'Vasquez', '512-34-7781', '2015-04-01', 'A', 'S', 'FT', 'elena.vasquez@example.com')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, email)
  VALUES ('DEMO', '1002', 'Tom', 'Whitaker', '523-11-9042', '2016-09-12', 'A', 'W', 'FT', 'tom.whitaker@example.com')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, email)
  VALUES ('DEMO', '1003', 'Priya', 'Raman', '534-87-1120', '2019-02-25', 'A', 'W', 'PT', 'priya.raman@example.com')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType)
  VALUES ('DEMO', '1004', 'Samuel', 'Okafor', '545-20-3367', '2021-06-07', 'L', 'W', 'FT')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, termDate, empStatus, payFrequency, empType)
  VALUES ('DEMO', '1005', 'Grace', 'Lindqvist', '556-72-4408', '2018-11-01', '2023-08-31', 'T', 'W', 'SEAS')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, email)
  VALUES ('DEMO', '1006', 'Daniel', 'Cho', '567-09-5514', '2023-10-16', 'A', 'S', 'FT', 'daniel.cho@example.com')
INSERT INTO HECurrent (co, ID, det, detCode, process, hours, amount) VALUES ('DEMO', '1002', 'E', 'REG', 2024011201, 40, 880)
INSERT INTO HECurrent (co, ID, det, detCode, process, hours, amount) VALUES ('DEMO', '1002', 'E', 'OT', 2024011201, 3.5, 115.5)
INSERT INTO HECurrent (co, ID, det, detCode, process, hours, amount) VALUES ('DEMO', '1002', 'D', '401K', 2024011201, 0, 39.82)
INSERT INTO HECurrent (co, ID, det, detCode, process, hours, amount) VALUES ('DEMO', '1003', 'E', 'REG', 2024011201, 24, 456)
GO

-- ------------------------------------------------------------------ pay set-up
-- What paycheck calculation reads of the company: code rules and taxability, jobs with their
-- workers' compensation classes, departments, benefit plans, accruals, bank accounts, and the
-- 2024 calendar of bi-weekly (hourly bakery staff) and semi-monthly (salaried staff) payrolls.
UPDATE Company SET defaultRegularEarnCode = 'REG', defaultSalaryEarnCode = 'SAL',
    rateStartDateOption = 'CHECK DATE', insuranceStartDateOption = 'CHECK DATE',
    workCompStartDateOption = 'CHECK DATE', defaultCheckAttributes = NULL
  WHERE co = 'DEMO'
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('DEMO', 'SAL', 'Salary', 'SAL', 'E', 'Reg')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType, multiplier) VALUES ('DEMO', 'OTP', 'Overtime premium', 'HRS', 0.5, 'E', 'OT', 0.5)
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, hoursWorked, blockedTaxes)
  VALUES ('DEMO', 'UNPD', 'Unpaid leave', 'HRS', 'E', 'Memo Hours', 0, 'FIT,SS,SSER,MED,MEDER,FUTA,CASIT,CASUI,CAETT,CASDI')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, hoursWorked, blockedTaxes)
  VALUES ('DEMO', 'ER401K', '401(k) employer match', 'FLAT', 'E', 'Memo', 0, 'FIT,SS,SSER,MED,MEDER,FUTA,CASIT,CASUI,CAETT,CASDI')
-- An hours code's rate is an hourly rate of its own: overtime, holiday, vacation and sick hours
-- have none and are paid at the employee's rate. Overtime and double-time hours are paid at
-- straight time, and the overtime premium at the regular rate (the "Payroll" service's RROP
-- set-up below, code OTP) adds the half or the whole regular rate on top. Paid time off is not
-- time worked and stays out of the regular rate.
UPDATE CEarn SET earnType = 'OT', multiplier = 1 WHERE co = 'DEMO' AND ecode = 'OT'
UPDATE CEarn SET earnType = 'OT', multiplier = 1 WHERE co = 'DEMO' AND ecode = 'DT'
UPDATE CEarn SET earnType = 'Reg', inRegularRate = 0, hoursWorked = 0 WHERE co = 'DEMO' AND ecode IN ('HOL', 'VAC', 'SICK')
UPDATE CEarn SET earnType = 'Bonus', hoursWorked = 0 WHERE co = 'DEMO' AND ecode = 'BON'
UPDATE CEarn SET earnType = 'Commission', hoursWorked = 0 WHERE co = 'DEMO' AND ecode = 'COMM'
-- Tips are reported on the check and already in the employee's hands: the matching deduction
-- takes them back out of the net.
UPDATE CEarn SET earnType = 'Tips', hoursWorked = 0, matchingDeduction = 'TIPD' WHERE co = 'DEMO' AND ecode = 'TIPS'
-- Mileage at the business rate is a reimbursement, not wages.
UPDATE CEarn SET earnType = 'Reimb', hoursWorked = 0, blockedTaxes = 'FIT,SS,SSER,MED,MEDER,FUTA,CASIT,CASUI,CAETT,CASDI'
  WHERE co = 'DEMO' AND ecode = 'MILE'
INSERT INTO CDed (co, dcode, description, priority, calcCode, frequency, dedType) VALUES ('DEMO', 'TIPD', 'Tips paid in cash', 1, 'MATCH', 'E', 'Tips')
UPDATE CDed SET dedType = '401k' WHERE co = 'DEMO' AND dcode = '401K'
UPDATE CDed SET dedType = 'Roth' WHERE co = 'DEMO' AND dcode = 'ROTH'
UPDATE CDed SET dedType = 'Section125' WHERE co = 'DEMO' AND dcode IN ('MED', 'DEN', 'VIS')
UPDATE CDed SET dedType = 'FSA' WHERE co = 'DEMO' AND dcode = 'FSA'
UPDATE CDed SET dedType = 'Garnishment', paidViaDirectDeposit = 1, fixedAgency = 1, payDuringPrenote = 1 WHERE co = 'DEMO' AND dcode = 'GARN'
UPDATE CDed SET dedType = 'Charity' WHERE co = 'DEMO' AND dcode = 'UW'
UPDATE CDed SET dedType = 'Loan' WHERE co = 'DEMO' AND dcode = 'LOAN'
-- Taxes the employer pays, the state's codes, and the employer's wage bases.
UPDATE CTax SET employeeTax = 0 WHERE co = 'DEMO' AND tcode IN ('SSER', 'MEDER', 'FUTA', 'CASUI', 'CAETT')
-- The state's income tax is its one state tax: the W-2's state column and the paycheck's test of
-- several states go by it (unemployment, training and disability taxes are not a state of their own).
UPDATE CTax SET stateTax = 1 WHERE co = 'DEMO' AND tcode = 'CASIT'
-- The company's California employer payroll tax account number, which its W-2s report.
UPDATE CTax SET taxId = '987-6543-2' WHERE co = 'DEMO' AND tcode = 'CASIT'
-- The same account number is the employer's unemployment account the quarterly wage file
-- reports under.
UPDATE CTax SET taxId = '987-6543-2' WHERE co = 'DEMO' AND tcode = 'CASUI'
-- The employer's wage bases are the legal ones of each year: the company's records say so
-- ("table") rather than state a figure, and the bases come from the dated tax tables.
UPDATE CTax SET properties = 'ERTaxBase=table' WHERE co = 'DEMO' AND tcode IN ('SSER', 'FUTA', 'CASUI', 'CAETT')
-- The company's own unemployment rate from the state's rate notice (a new employer's 3.4%), and
-- the training tax of 0.1% of unemployment wages.
UPDATE CTax SET companyRate = 0.034 WHERE co = 'DEMO' AND tcode = 'CASUI'
UPDATE CTax SET companyRate = 0.001 WHERE co = 'DEMO' AND tcode = 'CAETT'
GO
-- Section 125 premiums and the health FSA come out of every tax's wages; 401(k) deferrals only
-- out of the income taxes' (California's disability and unemployment wages keep them).
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag)
  SELECT 'DEMO', 'D', d.dcode, t.tcode, '2015-04-01', 1
  FROM CDed d, CTax t
  WHERE d.co = 'DEMO' AND t.co = 'DEMO' AND d.dcode IN ('MED', 'DEN', 'VIS', 'FSA')
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag) VALUES ('DEMO', 'D', '401K', 'FIT', '2015-04-01', 1)
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag) VALUES ('DEMO', 'D', '401K', 'CASIT', '2015-04-01', 1)
-- Reported tips are not unemployment or disability wages in California.
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag) VALUES ('DEMO', 'E', 'TIPS', 'CASUI', '2015-04-01', 0)
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag) VALUES ('DEMO', 'E', 'TIPS', 'CAETT', '2015-04-01', 0)
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag) VALUES ('DEMO', 'E', 'TIPS', 'CASDI', '2015-04-01', 0)

INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('DEMO', 'WORKED', 'Hours worked')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('DEMO', 'WORKED', 'E', 'REG')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('DEMO', 'WORKED', 'E', 'OT')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('DEMO', 'WORKED', 'E', 'DT')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('DEMO', 'COMP401K', '401(k) compensation')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode)
  SELECT 'DEMO', 'COMP401K', 'E', ecode FROM CEarn WHERE co = 'DEMO' AND ecode IN ('REG', 'SAL', 'OT', 'DT', 'HOL', 'VAC', 'SICK', 'BON', 'COMM')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('DEMO', 'SICKUSE', 'Sick leave taken')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('DEMO', 'SICKUSE', 'E', 'SICK')

-- Jobs and departments with their workers' compensation classes.
INSERT INTO CJob (co, jobCode, description, wcc) VALUES ('DEMO', 'BAKER', 'Baker', '2003')
INSERT INTO CJob (co, jobCode, description, wcc) VALUES ('DEMO', 'CASHIER', 'Counter and register', '8017')
INSERT INTO CJob (co, jobCode, description, rateAdder, wcc) VALUES ('DEMO', 'DRIVER', 'Delivery driver', 1.25, '7219')
INSERT INTO CJob (co, jobCode, description, wcc) VALUES ('DEMO', 'OFFICE', 'Office and management', '8810')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('DEMO', 1, 'PROD', 'Production', '2003')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('DEMO', 1, 'RETAIL', 'Retail counter', '8017')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('DEMO', 1, 'DELIV', 'Delivery', '7219')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('DEMO', 1, 'ADMIN', 'Administration', '8810')
INSERT INTO CDept (co, ccLevel, code, description) VALUES ('DEMO', 2, 'SF', 'San Francisco')
INSERT INTO CDept (co, ccLevel, code, description) VALUES ('DEMO', 2, 'OAK', 'Oakland')
INSERT INTO CShift (co, shift, startDate, description, rateAdder) VALUES ('DEMO', 'NIGHT', '2015-04-01', 'Night bake', 1.5)
-- Rates per 100 dollars of pay from the company's policy (its insurer's quote per policy year).
INSERT INTO CWorkComp (co, wcc, description) VALUES ('DEMO', '2003', 'Bakeries')
INSERT INTO CWorkComp (co, wcc, description) VALUES ('DEMO', '8017', 'Stores - retail')
INSERT INTO CWorkComp (co, wcc, description) VALUES ('DEMO', '7219', 'Trucking')
INSERT INTO CWorkComp (co, wcc, description) VALUES ('DEMO', '8810', 'Clerical office employees')
INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate) VALUES ('DEMO', '2003', 'CA', '2023-01-01', '2023-12-31', 3.62, 1)
INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate) VALUES ('DEMO', '2003', 'CA', '2024-01-01', '2024-12-31', 3.48, 0.95)
INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate) VALUES ('DEMO', '8017', 'CA', '2024-01-01', '2024-12-31', 1.87, 0.95)
INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate) VALUES ('DEMO', '7219', 'CA', '2024-01-01', '2024-12-31', 7.41, 0.95)
INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate) VALUES ('DEMO', '8810', 'CA', '2024-01-01', '2024-12-31', 0.29, 0.95)

-- Benefit plans: an age-rated PPO (monthly premiums by the employee's age band on the check date),
-- a dental plan with one premium per coverage level, and a safe-harbor 401(k) match: all of the
-- first 3% of pay deferred, half of the next 2%. Premiums are priced from the tables below and
-- spread over the year's checks (monthly x 12 / checks a year, to the cent). The employer pays 80%
-- of the PPO premium, at most 450.00 a month, and the employee's deduction is the rest (the share
-- per check less the employer's share per check); the dental premium is the employee's own. An
-- enrolment under section 125 takes its share with the plan's pretax code (MED, DEN), which comes
-- out of every tax's wages.
UPDATE CInsPlan SET planType = 'Medical', ageRated = 1, ageBasis = 'B', spreadMethod = 'Annualize', calcType = NULL,
    erContributionBasis = 'Premium', erContribution = 80, erContributionMax = 450,
    erMonthlyMax = 450, comment = 'Employer pays 80%, up to 450.00 a month'
  WHERE co = 'DEMO' AND icode = 'PPO'
UPDATE CInsPlan SET planType = 'Dental', spreadMethod = 'Annualize', calcType = NULL, comment = 'Dental, employee paid'
  WHERE co = 'DEMO' AND icode = 'DENT'
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family) VALUES ('DEMO', 'PPO', '2024-01-01', '2024-12-31', 0, 412.00, 865.20, 783.00, 1236.00)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family) VALUES ('DEMO', 'PPO', '2024-01-01', '2024-12-31', 30, 468.50, 983.85, 890.15, 1405.50)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family) VALUES ('DEMO', 'PPO', '2024-01-01', '2024-12-31', 40, 527.40, 1107.54, 1002.06, 1582.20)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family) VALUES ('DEMO', 'PPO', '2024-01-01', '2024-12-31', 50, 737.20, 1548.12, 1400.68, 2211.60)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family) VALUES ('DEMO', 'PPO', '2024-01-01', '2024-12-31', 60, 1119.80, 2351.58, 2127.62, 3359.40)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family) VALUES ('DEMO', 'DENT', '2024-01-01', '2024-12-31', 0, 38.50, 76.00, 70.00, 118.00)
INSERT INTO C401kPlan (co, matchMethod, stopAtLimit, matchPercent1, percentOfPay1, matchPercent2, percentOfPay2,
    matchCode, compensationCode, deferralCode, matchAgency)
  VALUES ('DEMO', 'Tiered', 1, 100, 3, 50, 5, 'ER401K', 'COMP401K', '401K', 'PLANADM')

-- Accruals: vacation grows with the length of service; usage beyond the balance (and a small
-- negative allowance) is paid as unpaid leave. Both accrue on every check (no frequency code).
INSERT INTO CAccr (co, bcode, description, unpaidEarnCode, usageAction, usageCode, usageDateBasis, negativeBalance, frequency, serviceOption)
  VALUES ('DEMO', 'VAC', 'Vacation', 'UNPD', 'Adjust', 'EVAC', 'PeriodEnd', 1, NULL, 'HireDate')
INSERT INTO CAccr (co, bcode, description, unpaidEarnCode, usageAction, usageCode, usageDateBasis, negativeBalance, frequency, serviceOption)
  VALUES ('DEMO', 'SICK', 'Paid sick leave', 'UNPD', 'Adjust', 'SICKUSE', 'PeriodEnd', 0, NULL, 'HireDate')
INSERT INTO CAccrChart (co, bcode, startDate, losMonths, accrualRate, maxBalance, maxUsage, maxNegative) VALUES ('DEMO', 'VAC', '2015-04-01', 0, 3.08, 120, 80, 8)
INSERT INTO CAccrChart (co, bcode, startDate, losMonths, accrualRate, maxBalance, maxUsage, maxNegative) VALUES ('DEMO', 'VAC', '2015-04-01', 12, 4.62, 180, 120, 16)
INSERT INTO CAccrChart (co, bcode, startDate, losMonths, accrualRate, maxBalance, maxUsage, maxNegative) VALUES ('DEMO', 'VAC', '2015-04-01', 60, 6.15, 240, 160, 24)
-- California paid sick leave (Labor Code section 246 as amended by SB 616, 2023, in force from
-- 1 January 2024): at least 1 hour for every 30 hours worked; usable from the 90th day of
-- employment (a probation of 90 days); the employer may limit its use to 40 hours (or 5 days) a
-- year and cap the accrued balance, and so the balance carried into the next year, at 80 hours
-- (or 10 days).
INSERT INTO CAccrChart (co, bcode, startDate, losMonths, accrualRate, perHours, maxBalance, maxUsage, carryOver, maxAccrued)
  VALUES ('DEMO', 'SICK', '2024-01-01', 0, 1, 30, 80, 40, 80, 80)
UPDATE CAccr SET probationPeriod = 90, probationBasis = 'Days' WHERE co = 'DEMO' AND bcode = 'SICK'
-- The payroll's accrual step enrols every employee paid on a Form W-2 in both (the filter
-- W2STAFF) and accrues at the end of the pay period: vacation a fixed amount on every check,
-- sick leave an hour for every 30 hours worked or paid as salary (an exempt employee's salary
-- stands for the hours of the period). The balance of sick leave is capped at 80 hours by the
-- chart's maximum balance, so the hours accrued over the years are not capped as well.
INSERT INTO CEmployeeFilter (co, filterName, filterText) VALUES ('DEMO', 'W2STAFF', 'EInfo.taxForm = ''W2''')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('DEMO', 'SICKEARN', 'Hours that earn sick leave')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode)
  SELECT 'DEMO', 'SICKEARN', 'E', ecode FROM CEarn WHERE co = 'DEMO' AND ecode IN ('REG', 'SAL', 'OT', 'DT')
UPDATE CAccr SET perHourWorked = 0, accrualDateBasis = 'PeriodEnd', autoEnroll = 1, filterName = 'W2STAFF'
  WHERE co = 'DEMO' AND bcode = 'VAC'
UPDATE CAccr SET perHourWorked = 1, hoursCode = 'SICKEARN', accrualDateBasis = 'PeriodEnd', autoEnroll = 1,
  filterName = 'W2STAFF' WHERE co = 'DEMO' AND bcode = 'SICK'
UPDATE CAccrChart SET maxAccrued = 0 WHERE co = 'DEMO' AND bcode = 'SICK'
UPDATE Company SET rateOptionsStartDateField = 'Hire Date' WHERE co = 'DEMO'

-- Modules, bank accounts and where each kind of money is paid from.
INSERT INTO CService (co, serviceCode, startDate, serviceType, options)
  VALUES ('DEMO', 'Payroll', '2015-04-01', 'Full', 'EnableRROP=1&OTPremiumEarnCode=OTP&SelectedOvertimes=OT&SelectedDoubleTimes=DT')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('DEMO', 'EEPayStubs', '2020-01-01', 'Full', 'notify=1')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('DEMO', 'Storeroom', '2015-04-01', 'Full', 'years=7')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('DEMO', 'Prevailing', '2015-04-01', 'Setup', '')
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('DEMO', 'DEMO-PAYROLL', 'Payroll checking', '121000358', '000123456789', 0, 1)
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('DEMO', 'SB-TRUST', 'Service bureau trust account', '322271627', '000987654321', 1, 1)
INSERT INTO CAgency (co, agency, name, payMethod, line1, line2) VALUES ('DEMO', 'PLANADM', 'Harbor 401(k) plan administrator', 'Check', 'PO Box 2210', 'San Francisco, CA 94126')
INSERT INTO CAgency (co, agency, name, payMethod, voidMarking, line1, line2) VALUES ('DEMO', 'CASDU', 'California State Disbursement Unit', 'Check', 0, 'PO Box 989067', 'West Sacramento, CA 95798')
INSERT INTO CAgency (co, agency, name, frequency, payMethod) VALUES ('DEMO', 'UWAY', 'United Way Bay Area', 'M1', 'Check')
INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('DEMO', 'Paychecks', '2015-04-01', 'DEMO-PAYROLL')
INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('DEMO', 'DirDep', '2015-04-01', 'SB-TRUST')
INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('DEMO', 'Agency', '2015-04-01', 'DEMO-PAYROLL')
INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId) VALUES ('DEMO', 'Agency', '2015-04-01', 'CASDU', 'SB-TRUST')
GO

-- The 2024 calendar: bi-weekly entries (the first processed, the second open) and semi-monthly
-- entries, each with its batch.
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-01', 'B', '2023-12-25', '2024-01-07', '2024-01-12', 'Processed', 2024011202, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-01', 'A', '2023-12-25', '2024-01-07', '2024-01-12', 'Closed', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-02', 'B', '2024-01-08', '2024-01-21', '2024-01-26', 'Open', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-02', 'A', '2024-01-08', '2024-01-21', '2024-01-26', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-03', 'B', '2024-01-22', '2024-02-04', '2024-02-09', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-03', 'A', '2024-01-22', '2024-02-04', '2024-02-09', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-04', 'B', '2024-02-05', '2024-02-18', '2024-02-23', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-04', 'A', '2024-02-05', '2024-02-18', '2024-02-23', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-05', 'B', '2024-02-19', '2024-03-03', '2024-03-08', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-05', 'A', '2024-02-19', '2024-03-03', '2024-03-08', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-06', 'B', '2024-03-04', '2024-03-17', '2024-03-22', 'Scheduled', 0, 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-06', 'A', '2024-03-04', '2024-03-17', '2024-03-22', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-07', 'B', '2024-03-18', '2024-03-31', '2024-04-05', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-07', 'A', '2024-03-18', '2024-03-31', '2024-04-05', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-08', 'B', '2024-04-01', '2024-04-14', '2024-04-19', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-08', 'A', '2024-04-01', '2024-04-14', '2024-04-19', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-09', 'B', '2024-04-15', '2024-04-28', '2024-05-03', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-09', 'A', '2024-04-15', '2024-04-28', '2024-05-03', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-10', 'B', '2024-04-29', '2024-05-12', '2024-05-17', 'Scheduled', 0, 0, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-10', 'A', '2024-04-29', '2024-05-12', '2024-05-17', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-11', 'B', '2024-05-13', '2024-05-26', '2024-05-31', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-11', 'A', '2024-05-13', '2024-05-26', '2024-05-31', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-12', 'B', '2024-05-27', '2024-06-09', '2024-06-14', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-12', 'A', '2024-05-27', '2024-06-09', '2024-06-14', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-13', 'B', '2024-06-10', '2024-06-23', '2024-06-28', 'Scheduled', 0, 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-13', 'A', '2024-06-10', '2024-06-23', '2024-06-28', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-14', 'B', '2024-06-24', '2024-07-07', '2024-07-12', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-14', 'A', '2024-06-24', '2024-07-07', '2024-07-12', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-15', 'B', '2024-07-08', '2024-07-21', '2024-07-26', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-15', 'A', '2024-07-08', '2024-07-21', '2024-07-26', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-16', 'B', '2024-07-22', '2024-08-04', '2024-08-09', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-16', 'A', '2024-07-22', '2024-08-04', '2024-08-09', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-17', 'B', '2024-08-05', '2024-08-18', '2024-08-23', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-17', 'A', '2024-08-05', '2024-08-18', '2024-08-23', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-18', 'B', '2024-08-19', '2024-09-01', '2024-09-06', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-18', 'A', '2024-08-19', '2024-09-01', '2024-09-06', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-19', 'B', '2024-09-02', '2024-09-15', '2024-09-20', 'Scheduled', 0, 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-19', 'A', '2024-09-02', '2024-09-15', '2024-09-20', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-20', 'B', '2024-09-16', '2024-09-29', '2024-10-04', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-20', 'A', '2024-09-16', '2024-09-29', '2024-10-04', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-21', 'B', '2024-09-30', '2024-10-13', '2024-10-18', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-21', 'A', '2024-09-30', '2024-10-13', '2024-10-18', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-22', 'B', '2024-10-14', '2024-10-27', '2024-11-01', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-22', 'A', '2024-10-14', '2024-10-27', '2024-11-01', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-23', 'B', '2024-10-28', '2024-11-10', '2024-11-15', 'Scheduled', 0, 0, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-23', 'A', '2024-10-28', '2024-11-10', '2024-11-15', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-24', 'B', '2024-11-11', '2024-11-24', '2024-11-29', 'Scheduled', 0, 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-24', 'A', '2024-11-11', '2024-11-24', '2024-11-29', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-25', 'B', '2024-11-25', '2024-12-08', '2024-12-13', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-25', 'A', '2024-11-25', '2024-12-08', '2024-12-13', 'Open', 'Bi-weekly hours')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2024-26', 'B', '2024-12-09', '2024-12-22', '2024-12-27', 'Scheduled', 0, 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2024-26', 'A', '2024-12-09', '2024-12-22', '2024-12-27', 'Open', 'Bi-weekly hours')
-- The year-end bonus payroll: a special payroll of the run type "Bonus" between two regular ones,
-- paying the manager's bonus on a check of its own.
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter, runType)
  VALUES ('DEMO', 'DEMO-X-2024-01', 'B', '2024-12-09', '2024-12-22', '2024-12-20', 'Scheduled', 0, 0, 0, 0, 'Bonus')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-X-2024-01', 'A', '2024-12-09', '2024-12-22', '2024-12-20', 'Open', 'Year-end bonus')
-- The first entry of 2025: the year's last payroll is run with its successor on the calendar.
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-B-2025-01', 'B', '2024-12-23', '2025-01-05', '2025-01-10', 'Scheduled', 0, 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-B-2025-01', 'A', '2024-12-23', '2025-01-05', '2025-01-10', 'Open', 'Bi-weekly hours')
UPDATE CCalendar SET status = 'Open', firstOfMonth = 1, lastOfMonth = 0, lastOfQuarter = 0 WHERE calendarId = 'DEMO-S-2024-01'
UPDATE CCalendarDetail SET status = 'Open', description = 'Salaries' WHERE calendarId = 'DEMO-S-2024-01'
UPDATE CCalendar SET status = 'Scheduled', firstOfMonth = 0, lastOfMonth = 1, lastOfQuarter = 0 WHERE calendarId = 'DEMO-S-2024-02'
UPDATE CCalendarDetail SET status = 'Open', description = 'Salaries' WHERE calendarId = 'DEMO-S-2024-02'
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-03', 'S', '2024-02-01', '2024-02-15', '2024-02-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-03', 'A', '2024-02-01', '2024-02-15', '2024-02-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-04', 'S', '2024-02-16', '2024-02-29', '2024-02-29', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-04', 'A', '2024-02-16', '2024-02-29', '2024-02-29', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-05', 'S', '2024-03-01', '2024-03-15', '2024-03-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-05', 'A', '2024-03-01', '2024-03-15', '2024-03-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-06', 'S', '2024-03-16', '2024-03-31', '2024-03-29', 'Scheduled', 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-06', 'A', '2024-03-16', '2024-03-31', '2024-03-29', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-07', 'S', '2024-04-01', '2024-04-15', '2024-04-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-07', 'A', '2024-04-01', '2024-04-15', '2024-04-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-08', 'S', '2024-04-16', '2024-04-30', '2024-04-30', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-08', 'A', '2024-04-16', '2024-04-30', '2024-04-30', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-09', 'S', '2024-05-01', '2024-05-15', '2024-05-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-09', 'A', '2024-05-01', '2024-05-15', '2024-05-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-10', 'S', '2024-05-16', '2024-05-31', '2024-05-31', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-10', 'A', '2024-05-16', '2024-05-31', '2024-05-31', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-11', 'S', '2024-06-01', '2024-06-15', '2024-06-14', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-11', 'A', '2024-06-01', '2024-06-15', '2024-06-14', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-12', 'S', '2024-06-16', '2024-06-30', '2024-06-28', 'Scheduled', 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-12', 'A', '2024-06-16', '2024-06-30', '2024-06-28', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-13', 'S', '2024-07-01', '2024-07-15', '2024-07-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-13', 'A', '2024-07-01', '2024-07-15', '2024-07-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-14', 'S', '2024-07-16', '2024-07-31', '2024-07-31', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-14', 'A', '2024-07-16', '2024-07-31', '2024-07-31', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-15', 'S', '2024-08-01', '2024-08-15', '2024-08-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-15', 'A', '2024-08-01', '2024-08-15', '2024-08-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-16', 'S', '2024-08-16', '2024-08-31', '2024-08-30', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-16', 'A', '2024-08-16', '2024-08-31', '2024-08-30', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-17', 'S', '2024-09-01', '2024-09-15', '2024-09-13', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-17', 'A', '2024-09-01', '2024-09-15', '2024-09-13', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-18', 'S', '2024-09-16', '2024-09-30', '2024-09-30', 'Scheduled', 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-18', 'A', '2024-09-16', '2024-09-30', '2024-09-30', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-19', 'S', '2024-10-01', '2024-10-15', '2024-10-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-19', 'A', '2024-10-01', '2024-10-15', '2024-10-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-20', 'S', '2024-10-16', '2024-10-31', '2024-10-31', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-20', 'A', '2024-10-16', '2024-10-31', '2024-10-31', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-21', 'S', '2024-11-01', '2024-11-15', '2024-11-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-21', 'A', '2024-11-01', '2024-11-15', '2024-11-15', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-22', 'S', '2024-11-16', '2024-11-30', '2024-11-29', 'Scheduled', 0, 1, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-22', 'A', '2024-11-16', '2024-11-30', '2024-11-29', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-23', 'S', '2024-12-01', '2024-12-15', '2024-12-13', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-23', 'A', '2024-12-01', '2024-12-15', '2024-12-13', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2024-24', 'S', '2024-12-16', '2024-12-31', '2024-12-31', 'Scheduled', 0, 1, 1)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2024-24', 'A', '2024-12-16', '2024-12-31', '2024-12-31', 'Open', 'Salaries')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, firstOfMonth, lastOfMonth, lastOfQuarter)
  VALUES ('DEMO', 'DEMO-S-2025-01', 'S', '2025-01-01', '2025-01-15', '2025-01-15', 'Scheduled', 1, 0, 0)
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
  VALUES ('DEMO', 'DEMO-S-2025-01', 'A', '2025-01-01', '2025-01-15', '2025-01-15', 'Open', 'Salaries')
UPDATE CCalendarDetail SET status = 'Closed'
  WHERE co = 'DEMO' AND calendarId IN (SELECT calendarId FROM CCalendar WHERE co = 'DEMO' AND status = 'Processed')
GO

-- The bakery's pay types: regular payroll checks, hand-written checks, and the year-end bonus
-- checks, which take no benefit premiums, charity pledges or loan payments.
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('DEMO', 'Regular', 'Regular payroll', 'DEMO-CA-REG')
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('DEMO', 'Manual', 'Hand-written check', 'DEMO-CA-MAN')
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('DEMO', 'Bonus', 'Year-end bonus', 'DEMO-CA-BON')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description) VALUES ('DEMO', 'DEMO-CA-REG', 'Regular payroll')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, dirDepBlocked) VALUES ('DEMO', 'DEMO-CA-MAN', 'Hand-written check', 1)
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, specialCheck, dedBlocks, blockInsurance, accrualsBlocked, checkstubMemo)
  VALUES ('DEMO', 'DEMO-CA-BON', 'Year-end bonus', 1, 'UW,LOAN,', 1, 1, 'Thank you for a great year')
UPDATE Company SET defaultCheckAttributes = 'Regular' WHERE co = 'DEMO'
GO

-- ------------------------------------------------------------------ billing
-- What the service bureau bills the bakery for each payroll (the billing step, VoskProcPayroll.
-- GenBilling, one invoice per payroll): the paychecks processed, priced by the bureau's table
-- (40.00 for the payroll and 2.50 a check from the first check on; from the 100th check 250.00 and
-- 1.75 for each check above 100), the direct deposits made at the company's own 0.45 each, and the
-- courier of the check stock at 15.00 less the bakery's 10% discount. The payroll's calendar
-- entries are "Regular" runs, which bill. Each product is billed once per check date.
INSERT INTO SBillingTable (code, description) VALUES ('CHECKS', 'Paychecks processed')
INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice, rate, extraRate) VALUES ('CHECKS', 1, 40, 2.5, 0)
INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice, rate, extraRate) VALUES ('CHECKS', 100, 250, 0, 1.75)
INSERT INTO SBillingProduct (name, description, quantitySql)
  VALUES ('CHECKS', 'Paychecks processed', 'SELECT COUNT(*) AS itemcount FROM EPayHist WHERE co = [paramCo] AND CALENDARID = [paramCalendarId] AND IsVoid = 0')
INSERT INTO SBillingProduct (name, description, quantitySql)
  VALUES ('DIRDEP', 'Direct deposits', 'SELECT COUNT(*) AS itemcount FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS WHERE h.co = [paramCo] AND h.CALENDARID = [paramCalendarId] AND h.IsVoid = 0 AND d.det = ''D'' AND d.detCode IN (''PPD22'', ''PPD32'')')
INSERT INTO SBillingProduct (name, description, defaultQuantity) VALUES ('COURIER', 'Check stock courier', 1)
INSERT INTO CBillingInfo (co, line1, line2, line3, line7, percentSwitch, percentOrAmount)
  VALUES ('DEMO', 'Harbor Light Bakery, Inc.', 'Attn: Margaret Holloway', '2210 Larkin Street, San Francisco, CA 94109', 'Due on receipt', '$', 0)
INSERT INTO CBillingDetail (co, productName, description, billingTable) VALUES ('DEMO', 'CHECKS', 'Paychecks processed', 'CHECKS')
INSERT INTO CBillingDetail (co, productName, description, rate) VALUES ('DEMO', 'DIRDEP', 'Direct deposits', 0.45)
INSERT INTO CBillingDetail (co, productName, description, price, discountType, discount) VALUES ('DEMO', 'COURIER', 'Check stock courier', 15, '%', 10)
GO

-- Submitting the bakery's payrolls: its 2024 payrolls are paid after their check dates, so it
-- may pay backdated payrolls; the bureau's staff hear of its billing and tax holds by mail (both
-- holds are off: a clerk sets billingHold or taxHold on the company to put it on hold).
UPDATE Company SET allowBackdatedPayroll = 1, inputTime = '10:00 AM' WHERE co = 'DEMO'
UPDATE SUser SET email = 'admin@harborlight.example' WHERE userName = 'admin'
UPDATE SUser SET email = 'clerk@harborlight.example' WHERE userName = 'clerk'
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, mailBody, recipient)
  VALUES ('DEMO', 'BILLING-HOLD', 'Hold', 'Billing', 'Billing hold: the invoices of the bakery are overdue',
          'A payroll of Harbor Light Bakery was refused: the company is on billing hold.', 'admin')
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, mailBody, recipient)
  VALUES ('DEMO', 'TAX-HOLD', 'Hold', 'Tax', 'Tax hold: the bakery''s tax set-up is being reviewed',
          'A payroll of Harbor Light Bakery was refused: the company is on tax hold.', 'clerk')
GO

-- Printing the bakery's W-2s: its state income tax gives California's state copies, and its W-2
-- settings sort employee copies by ZIP code and leave the rest to the job (no portal, no online
-- skipping, no publishing, no separate W-2 addresses).
INSERT INTO SW2GroupCode (tcode, w2TaxType, w2GroupCode) VALUES ('CASIT', 'SITW', 'CASIT')
INSERT INTO CTaxFormSettings (co, formCode, employeeCopySort) VALUES ('DEMO', 'W2', 'zip, lastname, firstname, id')
GO
