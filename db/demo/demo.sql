-- The demo company: a bakery with two locations in California, paid weekly (hourly staff) and
-- semi-monthly (salaried staff), with its codes, taxes, calendar for the first weeks of 2024,
-- services, a custom tab and a few employees. Load it into a fresh database built from the
-- schema (db/demo/load-demo.sh does both).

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
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal) VALUES ('SSER', 'Social security, employer', 'FED', 21, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal) VALUES ('MED', 'Medicare', 'FED', 30, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFICA, isFederal) VALUES ('MEDER', 'Medicare, employer', 'FED', 31, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFederal, unemployment) VALUES ('FUTA', 'Federal unemployment', 'FED', 40, 1, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isStateWithholding, filingStatuses, defaultFilingStatus)
  VALUES ('CASIT', 'California income tax', 'EE', 'CA', 50, 1, 'S,M,H', 'S')
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) VALUES ('CASUI', 'California unemployment', 'SUI', 'CA', 60, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('CAETT', 'California employment training tax', 'SUI', 'CA', 61)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('CASDI', 'California disability', 'SITW', 'CA', 62)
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
INSERT INTO STaxTable (tcode, filingStatus, startDate, methodCode, rate) VALUES ('CASIT', 'S', '2024-01-01', 'TABLE', 0)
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
    'A', 'W', 'PROD', 'SF', 'Department', 'Location', 'HireDate', '2015-04-01',
    'HireDate', 'HireDate', 'CheckDate', 'CheckDate', 'HireDate',
    'PeriodBegin', 'PeriodBegin', 'None', 'None',
    'Today', '2024-01-01', 10, 0,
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
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, calcCodeLocked, rateLocked) VALUES ('DEMO', 'OT', 'Overtime', 'HRS', 1.5, 'E', 1, 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, calcCodeLocked, rateLocked) VALUES ('DEMO', 'DT', 'Double time', 'HRS', 2, 'E', 1, 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'HOL', 'Holiday', 'HRS', 1, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'VAC', 'Vacation', 'HRS', 1, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency) VALUES ('DEMO', 'SICK', 'Sick leave', 'HRS', 1, 'E')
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
