-- The service bureau's two further client companies (loaded after the demo's own files, then
-- calendars.sql and filings.sql; examples/bureau.sh loads them):
--   ALLEG   Allegheny Tool and Die Company, Pittsburgh, Pennsylvania: about forty employees paid
--           every two weeks; Pennsylvania's income tax, its unemployment tax, and the City of
--           Pittsburgh's earned-income tax of its residents; a medical plan under section 125 the
--           company pays three quarters of, a dental plan, a 401(k) plan with a Roth account;
--   BRAZOS  Brazos Freight Lines, LLC, Houston, Texas: about thirty employees paid every week;
--           Texas has no income tax, only its unemployment tax; one driver works from July at
--           the company's Chicago depot, under Illinois's income and unemployment taxes; a
--           contract mechanic paid on a 1099.
-- Their staff are hired through the employee creator from the generated roster
-- (db/demo/bureau/roster.awk, examples/bureau-hire.vbs).

-- ------------------------------------------------------------------ the states' tax codes
-- The system codes of the taxes the new clients pay beside the federal ones and Pennsylvania's
-- and Texas's withholding codes of db/demo/taxes.sql: each state's unemployment tax (related to
-- its withholding code, so a hire brings it), Illinois's withholding, and Pittsburgh's
-- earned-income tax of its residents (a local withholding code). The year-end forms know the
-- state taxes by the states' letters, and the local tax by its locality.
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) VALUES ('PASUI', 'Pennsylvania unemployment', 'SUI', 'PA', 60, 1)
-- Pennsylvania's employees contribute to its unemployment fund too, a share of all their wages:
-- an unemployment code (the kind the employee creator adds with the state's unemployment tax)
-- that the employee pays, not counted as the employer's unemployment wages.
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('PASUI-E', 'Pennsylvania unemployment, employee', 'SUI', 'PA', 61)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) VALUES ('TXSUI', 'Texas unemployment', 'SUI', 'TX', 60, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isStateWithholding, filingStatuses, defaultFilingStatus)
  VALUES ('ILSIT', 'Illinois income tax', 'EE', 'IL', 50, 1, NULL, NULL)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) VALUES ('ILSUI', 'Illinois unemployment', 'SUI', 'IL', 60, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isLocalWithholding, classification)
  VALUES ('PITEIT-R', 'Pittsburgh earned income tax, residents', 'LOCAL', 'PA', 70, 1, 'EIT')
UPDATE STaxCode SET yearEndCode = 'PA' WHERE tcode = 'PASIT'
UPDATE STaxCode SET yearEndCode = 'TX' WHERE tcode = 'TXSIT'
UPDATE STaxCode SET yearEndCode = 'IL' WHERE tcode = 'ILSIT'
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('PASUI', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('PASUI-E', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('TXSUI', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate, allowsExemptions, allowsExemptions2) VALUES ('ILSIT', '2000-01-01', 1, 1)
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('ILSUI', '2000-01-01')
-- Pittsburgh's political subdivision (PSD) code, city and school district together.
INSERT INTO STaxCodeDetail (tcode, startDate, localCode, locality) VALUES ('PITEIT-R', '2000-01-01', '700102', 'PITTSBURGH')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('PASIT', 'PASUI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('PASIT', 'PASUI-E', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('TXSIT', 'TXSUI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('ILSIT', 'ILSUI', '2000-01-01')
INSERT INTO SW2GroupCode (tcode, w2TaxType, w2GroupCode) VALUES ('PASIT', 'SITW', 'PASIT')
INSERT INTO SW2GroupCode (tcode, w2TaxType, w2GroupCode) VALUES ('ILSIT', 'SITW', 'ILSIT')
INSERT INTO SNewHireStateRule (state, startDate, endDate, reportable) VALUES ('PA', '2000-01-01', '2099-12-31', 1)
INSERT INTO SNewHireStateRule (state, startDate, endDate, reportable) VALUES ('TX', '2000-01-01', '2099-12-31', 1)
INSERT INTO SBank (transit, bankName) VALUES ('043000096', 'Three Rivers Savings Bank')
INSERT INTO SBank (transit, bankName) VALUES ('111000025', 'Gulf Coast National Bank')
GO

-- ------------------------------------------------------------------ the companies
INSERT INTO Company (co, name, state, nextEmployeeID, currentCalendarId, defaultEmployeeStatus, defaultPayFrequency,
    startDateRule, startDate, rateStartDateRule, accrualStartDateRule, deductionStartDateRule, earningStartDateRule,
    wcStartDateRule, dedStartDateOption, autoPayStartDateOption, laborAllocationOption, prevailingWageOption,
    newRecordStartDateOption, newRecordDefaultStartDate, prenotePeriod, useSSYTD, defaultRegularEarnCode,
    defaultSalaryEarnCode, rateStartDateOption, insuranceStartDateOption, workCompStartDateOption,
    rateOptionsStartDateField, allowBackdatedPayroll, inputTime, federalId, address1, city, zip, phone,
    contactName, contactPhone)
  VALUES ('ALLEG', 'Allegheny Tool and Die Company', 'PA', '2001', 'ALLEG-B-2024-01', 'A', 'B',
    'Hire Date', '2008-01-01', 'Hire Date', 'Hire Date', 'Check Date', 'Check Date',
    'Hire Date', 'Calendar Period Begin', 'Calendar Period Begin', 'None', 'None',
    'Current Date', '2024-01-01', 10, 0, 'REG',
    'SAL', 'CHECK DATE', 'CHECK DATE', 'CHECK DATE',
    'Hire Date', 1, '10:00 AM', '25-1873402', '2100 Smallman Street', 'Pittsburgh', '15222', '412-555-0170',
    'Dana Kowalczyk', '412-555-0171')
INSERT INTO Company (co, name, state, nextEmployeeID, currentCalendarId, defaultEmployeeStatus, defaultPayFrequency,
    startDateRule, startDate, rateStartDateRule, accrualStartDateRule, deductionStartDateRule, earningStartDateRule,
    wcStartDateRule, dedStartDateOption, autoPayStartDateOption, laborAllocationOption, prevailingWageOption,
    newRecordStartDateOption, newRecordDefaultStartDate, prenotePeriod, useSSYTD, defaultRegularEarnCode,
    defaultSalaryEarnCode, rateStartDateOption, insuranceStartDateOption, workCompStartDateOption,
    rateOptionsStartDateField, allowBackdatedPayroll, inputTime, federalId, address1, city, zip, phone,
    contactName, contactPhone)
  VALUES ('BRAZOS', 'Brazos Freight Lines, LLC', 'TX', '3001', 'BRAZOS-W-2024-01', 'A', 'W',
    'Hire Date', '2008-01-01', 'Hire Date', 'Hire Date', 'Check Date', 'Check Date',
    'Hire Date', 'Calendar Period Begin', 'Calendar Period Begin', 'None', 'None',
    'Current Date', '2024-01-01', 10, 0, 'REG',
    'SAL', 'CHECK DATE', 'CHECK DATE', 'CHECK DATE',
    'Hire Date', 1, '10:00 AM', '76-0458219', '8800 Clinton Drive', 'Houston', '77029', '713-555-0140',
    'Ray Delgado', '713-555-0141')
GO

-- Codes both clients keep alike: pay frequencies, statuses, employee types, frequency codes, the
-- pay types of their checks.
INSERT INTO CPayFrequency (co, code, description, taxPeriods)
  SELECT c.co, f.code, f.description, f.taxPeriods FROM Company c, CPayFrequency f WHERE c.co IN ('ALLEG', 'BRAZOS') AND f.co = 'DEMO'
INSERT INTO CEmployeeStatus (co, code, description, statusClass)
  SELECT c.co, s.code, s.description, s.statusClass FROM Company c, CEmployeeStatus s WHERE c.co IN ('ALLEG', 'BRAZOS') AND s.co = 'DEMO'
INSERT INTO CEmployeeType (co, code, description)
  SELECT c.co, t.code, t.description FROM Company c, CEmployeeType t WHERE c.co IN ('ALLEG', 'BRAZOS') AND t.co = 'DEMO'
INSERT INTO CFrequencyCode (co, code, description, minDays, periodInMonth)
  SELECT c.co, f.code, f.description, f.minDays, f.periodInMonth FROM Company c, CFrequencyCode f WHERE c.co IN ('ALLEG', 'BRAZOS') AND f.co = 'DEMO'
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('ALLEG', 'Regular', 'Regular payroll', 'ALLEG-CA-REG')
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('ALLEG', 'Manual', 'Hand-written check', 'ALLEG-CA-MAN')
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('ALLEG', 'Bonus', 'Year-end bonus', 'ALLEG-CA-BON')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description) VALUES ('ALLEG', 'ALLEG-CA-REG', 'Regular payroll')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, dirDepBlocked) VALUES ('ALLEG', 'ALLEG-CA-MAN', 'Hand-written check', 1)
-- The year-end bonus checks take no insurance premiums.
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, specialCheck, blockInsurance, accrualsBlocked, checkstubMemo)
  VALUES ('ALLEG', 'ALLEG-CA-BON', 'Year-end bonus', 1, 1, 1, 'With thanks for 2024')
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('BRAZOS', 'Regular', 'Regular payroll', 'BRAZOS-CA-REG')
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('BRAZOS', 'Manual', 'Hand-written check', 'BRAZOS-CA-MAN')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description) VALUES ('BRAZOS', 'BRAZOS-CA-REG', 'Regular payroll')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, dirDepBlocked) VALUES ('BRAZOS', 'BRAZOS-CA-MAN', 'Hand-written check', 1)
GO

-- ------------------------------------------------------------------ earnings and deductions
-- Hours at the employee's rate, overtime at one and a half times it, a salary, holiday and
-- vacation hours, a bonus; the employer's share of the medical premium as a memo earning that no
-- tax takes, reported with the employee's share in box 12 DD (the cost of employer-sponsored
-- health coverage).
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType)
  SELECT co, 'REG', 'Regular pay', 'HRS', 0, 'E', 'Reg' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType, multiplier, calcCodeLocked, rateLocked)
  SELECT co, 'OT', 'Overtime', 'HRS', 0, 'E', 'OT', 1.5, 1, 1 FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType)
  SELECT co, 'SAL', 'Salary', 'SAL', 'E', 'Reg' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType, inRegularRate, hoursWorked)
  SELECT co, 'HOL', 'Holiday', 'HRS', 0, 'E', 'Reg', 0, 0 FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType, inRegularRate, hoursWorked)
  SELECT co, 'VAC', 'Vacation', 'HRS', 0, 'E', 'Reg', 0, 0 FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CEarn (co, ecode, description, calcCode, amount, frequency, earnType, hoursWorked)
  SELECT co, 'BON', 'Bonus', 'FLAT', 0, 'E', 'Bonus', 0 FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, hoursWorked, blockedTaxes, w2Box)
  VALUES ('ALLEG', 'ERMED', 'Medical, employer share', 'FLAT', 'E', 'Memo', 0, 'FIT,SS,SSER,MED,MEDER,FUTA,PASIT,PASUI,PITEIT-R', '12DD')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, hoursWorked, blockedTaxes, w2Box)
  VALUES ('BRAZOS', 'ERMED', 'Medical, employer share', 'FLAT', 'E', 'Memo', 0, 'FIT,SS,SSER,MED,MEDER,FUTA,TXSIT,TXSUI,ILSIT,ILSUI', '12DD')
-- The 401(k) deferral and its Roth account (box 12 D and AA, each from its type), the medical and
-- dental premiums under section 125 (the medical one in box 12 DD with the employer's share).
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, annualMaximum, is401k, pretax, electronicPayment, agency, dedType)
  SELECT co, '401K', '401(k) deferral', 10, 'PCT', 0, 'E', 23000, 1, 1, 0, 'PLANADM', '401k' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, annualMaximum, is401k, electronicPayment, agency, dedType)
  VALUES ('ALLEG', 'ROTH', 'Roth 401(k)', 11, 'PCT', 0, 'E', 23000, 1, 0, 'PLANADM', 'Roth')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax, calcCodeLocked, dedType, w2Box)
  SELECT co, 'MED', 'Medical', 20, 'FLAT', 0, 'E', 1, 1, 'Section125', '12DD' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax, calcCodeLocked, dedType)
  SELECT co, 'DEN', 'Dental', 21, 'FLAT', 0, 'E', 1, 1, 'Section125' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
GO

-- ------------------------------------------------------------------ taxes
-- The federal taxes, the state's, and the employer's shares; the employer's
-- wage bases follow the dated tables. The unemployment rates are each company's own, from its
-- state's rate notice: Pennsylvania's new-employer rate for 2024 (3.822%), Texas's (2.7%) and
-- Illinois's (3.95%).
INSERT INTO CTax (co, tcode, startDate, description, priority, employeeTax, unemployment)
  SELECT c.co, t.tcode, '2008-01-01', t.description, t.defaultPriority,
         CASE WHEN t.tcode IN ('SSER', 'MEDER', 'FUTA') THEN 0 ELSE 1 END, t.unemployment
  FROM Company c, STaxCode t
  WHERE c.co IN ('ALLEG', 'BRAZOS') AND t.tcode IN ('FIT', 'SS', 'SSER', 'MED', 'MEDER', 'FUTA')
UPDATE CTax SET properties = 'ERTaxBase=table' WHERE co IN ('ALLEG', 'BRAZOS') AND tcode IN ('SSER', 'FUTA')
-- Pennsylvania's income tax deposited on its semi-weekly schedule (Allegheny withholds far more than
-- $20,000 a year), Illinois's on its monthly one (Brazos Freight is new to the state in 2024);
-- the employees' unemployment contribution goes with the employer's quarterly report.
INSERT INTO CTax (co, tcode, startDate, description, priority, stateTax, taxId, depositFrequency)
  VALUES ('ALLEG', 'PASIT', '2008-01-01', 'Pennsylvania income tax', 50, 1, '84512093', 'SEMIWEEKLY')
INSERT INTO CTax (co, tcode, startDate, description, priority, unemployment, employeeTax, companyRate, taxId, properties)
  VALUES ('ALLEG', 'PASUI', '2008-01-01', 'Pennsylvania unemployment', 60, 1, 0, 0.03822, '7305164', 'ERTaxBase=table')
INSERT INTO CTax (co, tcode, startDate, description, priority, taxId)
  VALUES ('ALLEG', 'PASUI-E', '2008-01-01', 'Pennsylvania unemployment, employee', 61, '7305164')
-- The local tax takes the second of a pay line's tax fields, the locality's.
INSERT INTO CTax (co, tcode, startDate, description, priority, localFlag, taxId, taxCodeSlot)
  VALUES ('ALLEG', 'PITEIT-R', '2008-01-01', 'Pittsburgh earned income tax', 70, 1, '700102', 2)
INSERT INTO CTax (co, tcode, startDate, description, priority, stateTax, taxId)
  VALUES ('BRAZOS', 'TXSIT', '2008-01-01', 'Texas (no income tax)', 50, 1, '')
INSERT INTO CTax (co, tcode, startDate, description, priority, unemployment, employeeTax, companyRate, taxId, properties)
  VALUES ('BRAZOS', 'TXSUI', '2008-01-01', 'Texas unemployment', 60, 1, 0, 0.027, '996104385', 'ERTaxBase=table')
INSERT INTO CTax (co, tcode, startDate, description, priority, stateTax, taxId, depositFrequency)
  VALUES ('BRAZOS', 'ILSIT', '2024-01-01', 'Illinois income tax', 50, 1, '36125570', 'MONTHLY')
INSERT INTO CTax (co, tcode, startDate, description, priority, unemployment, employeeTax, companyRate, taxId, properties)
  VALUES ('BRAZOS', 'ILSUI', '2024-01-01', 'Illinois unemployment', 60, 1, 0, 0.0395, '4471862', 'ERTaxBase=table')
-- Federal deposits on the semi-weekly schedule, as the bakery's.
INSERT INTO CTax (co, tcode, startDate, description, priority, depositFrequency)
  SELECT co, 'FITW', '2008-01-01', 'Federal tax deposit', 99, 'SEMIWEEKLY' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
-- Pretax premiums come out of every tax's wages; 401(k) deferrals out of the income taxes' only
-- (Pennsylvania taxes them, as do its local earned-income taxes, so they come out of the federal
-- income tax's and Illinois's).
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag)
  SELECT d.co, 'D', d.dcode, t.tcode, '2008-01-01', 1 FROM CDed d, CTax t
  WHERE d.co IN ('ALLEG', 'BRAZOS') AND t.co = d.co AND d.dcode IN ('MED', 'DEN')
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag)
  SELECT co, 'D', '401K', 'FIT', '2008-01-01', 1 FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CCodeTaxability (co, det, code, tcode, startDate, flag) VALUES ('BRAZOS', 'D', '401K', 'ILSIT', '2008-01-01', 1)
GO

-- ------------------------------------------------------------------ benefits
-- A medical plan with a premium per coverage level, the employer paying 75% of it (the employee
-- the rest), and a dental plan the employee pays; both spread over the year's checks.
INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, deductNetOfContribution, planType, spreadMethod,
    erContributionBasis, erContribution, erEarnCode, comment)
  SELECT co, 'MEDICAL', 'Medical', 'MED', 'MED', 1, 'Medical', 'Annualize', 'Premium', 75, 'ERMED',
         'Employer pays 75%' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, deductNetOfContribution, planType, spreadMethod, comment)
  SELECT co, 'DENTAL', 'Dental', 'DEN', 'DEN', 0, 'Dental', 'Annualize', 'Dental, employee paid' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family)
  VALUES ('ALLEG', 'MEDICAL', '2024-01-01', '2024-12-31', 0, 640.00, 1344.00, 1152.00, 1856.00)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family)
  VALUES ('ALLEG', 'DENTAL', '2024-01-01', '2024-12-31', 0, 42.00, 84.00, 78.00, 126.00)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family)
  VALUES ('BRAZOS', 'MEDICAL', '2024-01-01', '2024-12-31', 0, 585.00, 1228.50, 1053.00, 1696.50)
INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, spouse, child, family)
  VALUES ('BRAZOS', 'DENTAL', '2024-01-01', '2024-12-31', 0, 36.00, 72.00, 66.00, 108.00)
GO

-- ------------------------------------------------------------------ services and money
INSERT INTO CService (co, serviceCode, startDate, serviceType, options)
  SELECT co, 'Payroll', '2008-01-01', 'Full', '' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options)
  SELECT co, 'DirectDeposit', '2008-01-01', 'Full', 'prenote=1' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options)
  SELECT co, 'TaxFiling', '2008-01-01', 'Full', 'quarterly=1&annual=1' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('ALLEG', 'NewHire', '2008-01-01', 'Full', 'newhireSetupCode=PANH')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('BRAZOS', 'NewHire', '2008-01-01', 'Full', 'newhireSetupCode=TXNH')

-- Each client's operating account pays for its payroll: net pay by check to its payroll account,
-- direct deposits and taxes by ACH to the bureau's trust account (db/demo/service-bureau.sql) a
-- banking day and two before they are due, the plan administrator by check, the bureau's invoice by ACH on the check date.
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('ALLEG', 'ALLEG-OPERATING', 'Operating account', '043000096', '000410227301', 0, 1)
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('ALLEG', 'ALLEG-PAYROLL', 'Payroll checking', '043000096', '000410227318', 0, 1)
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('BRAZOS', 'BRAZOS-OPERATING', 'Operating account', '111000025', '000077150420', 0, 1)
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('BRAZOS', 'BRAZOS-PAYROLL', 'Payroll checking', '111000025', '000077150437', 0, 1)
INSERT INTO CAgency (co, agency, name, payMethod, line1, line2)
  VALUES ('ALLEG', 'PLANADM', 'Allegheny 401(k) plan administrator', 'Check', 'PO Box 1740', 'Pittsburgh, PA 15230')
INSERT INTO CAgency (co, agency, name, payMethod, line1, line2)
  VALUES ('BRAZOS', 'PLANADM', 'Brazos 401(k) plan administrator', 'Check', 'PO Box 4410', 'Houston, TX 77210')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  SELECT co, 'Paychecks', '2008-01-01', co + '-OPERATING', co + '-PAYROLL', '+0', 'Check' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  SELECT co, 'DirDep', '2008-01-01', co + '-OPERATING', 'SB-TRUST', 'Due-1', 'ACH' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  SELECT co, 'Tax', '2008-01-01', co + '-OPERATING', 'SB-TRUST', 'Due-2', 'ACH' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  SELECT co, 'Agency', '2008-01-01', co + '-OPERATING', NULL, '+0', 'Check' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  SELECT co, 'Billing', '2008-01-01', co + '-OPERATING', 'SB-TRUST', '+0', 'ACH' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
-- The payroll's ACH transfers into one batch named after its calendar entry (the tax payments
-- the bureau makes through the agencies' own files left out), which the chain's file step writes.
INSERT INTO CProcessingObject (co, objectId, name, objectType, mode, payrollHookCode, sqlText)
  SELECT co, 'ACHBATCH', 'The payroll''s ACH transfers into one batch', 'SQL', 'Payroll', 'AchFile',
          'UPDATE CAchTransfers SET achBatch = [paramCalendarId]
           WHERE co = [paramCo] AND calendarId = [paramCalendarId] AND (achBatch IS NULL OR achBatch = '''')
             AND NOT (entrydesc = ''TAXPAYMENT'' AND ISNULL(transit, '''') = '''')'
  FROM Company WHERE co IN ('ALLEG', 'BRAZOS')

-- The bureau bills each client by the bakery's price table.
INSERT INTO CBillingInfo (co, line1, line2, line3, line7, percentSwitch, percentOrAmount)
  VALUES ('ALLEG', 'Allegheny Tool and Die Company', 'Attn: Dana Kowalczyk', '2100 Smallman Street, Pittsburgh, PA 15222', 'Due on receipt', '$', 0)
INSERT INTO CBillingInfo (co, line1, line2, line3, line7, percentSwitch, percentOrAmount)
  VALUES ('BRAZOS', 'Brazos Freight Lines, LLC', 'Attn: Ray Delgado', '8800 Clinton Drive, Houston, TX 77029', 'Due on receipt', '$', 0)
INSERT INTO CBillingDetail (co, productName, description, billingTable)
  SELECT co, 'CHECKS', 'Paychecks processed', 'CHECKS' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CBillingDetail (co, productName, description, rate)
  SELECT co, 'DIRDEP', 'Direct deposits', 0.40 FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
INSERT INTO CTaxFormSettings (co, formCode, employeeCopySort)
  SELECT co, 'W2', 'zip, lastname, firstname, id' FROM Company WHERE co IN ('ALLEG', 'BRAZOS')
GO
