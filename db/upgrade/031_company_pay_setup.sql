-- Brings an older database up to date: the columns that db/schema/031_company_pay_setup.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- ------------------------------------------------------------------ company options
-- Start-date options name the date that chooses an employee's dated records of a kind ("Entered
-- Date", "CHECK DATE", "BATCH PERIOD BEGIN", ...). Switches are 0/1 unless noted.
BEGIN TRY ALTER TABLE dbo.Company ADD defaultRegularEarnCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD defaultSalaryEarnCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD rateLookupOption int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD rateStartDateOption varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD insuranceStartDateOption varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD workCompStartDateOption varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD useRateSourceOrder int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- Letters "a".."j", one per rate source, in the order they are tried.
BEGIN TRY ALTER TABLE dbo.Company ADD rateSourceOrder varchar(10) NULL END TRY BEGIN CATCH END CATCH
-- 0 highest, 1 lowest positive, 2 the line's own, 3 the first found.
BEGIN TRY ALTER TABLE dbo.Company ADD rateSelectionMethod int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD rateAdjustmentMethod int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD keepEnteredRate int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD ratesByDetailBeginDate int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD ratesAtLineDate int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD rropUseHighestRate int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD fillDetailFieldsFromRates int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD rateCodeFromLaborFields int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD overwriteDetailFields int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- Bit flags; 2 keeps quiet about employees without a workers' compensation class.
BEGIN TRY ALTER TABLE dbo.Company ADD optionFlags int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD defaultCheckAttributes varchar(36) NULL END TRY BEGIN CATCH END CATCH
-- 1: a check's pay date is its period begin date.
BEGIN TRY ALTER TABLE dbo.Company ADD payDateOption int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- 1: rates are chosen at the period begin date.
BEGIN TRY ALTER TABLE dbo.Company ADD rateDateSetting int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- Seconds one call into the company's script may run before it is stopped; 0 is the default of
-- 300 seconds.
BEGIN TRY ALTER TABLE dbo.Company ADD scriptTimeLimit int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- ------------------------------------------------------------------ earning, deduction, tax codes
-- earnType: "Reg", "OT", "OT-Weighted", "GTL", "Memo", "Memo Hours", "MemoGrsRecpt", "Tips", ...
-- usePayPeriod: 0 the line's own dates, 1 the pay period's. calendarCode: when set, the code
-- is paid only in calendar entries of that code. blockedTaxes: tax codes, comma separated, that
-- the earning never counts towards.
BEGIN TRY ALTER TABLE dbo.CEarn ADD earnType varchar(30) NOT NULL DEFAULT 'Reg' END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD hoursWorked int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD fixedAgency int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD usePayPeriod int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD calendarCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD inRegularRate int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD multiplier float NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD rateAdder float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD rateCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD reducesAutoPay int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD matchingDeduction varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD runType varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD blockedTaxes varchar(200) NULL END TRY BEGIN CATCH END CATCH
-- dedType: "401k", "Roth", "Section125", "FSA", "DepCare", "Garnishment", "Loan", "Other", ...
BEGIN TRY ALTER TABLE dbo.CDed ADD dedType varchar(20) NOT NULL DEFAULT 'Other' END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD makeup int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD compensationLimit int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD paidViaDirectDeposit int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD fixedAgency int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD usePayPeriod int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD calendarCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD payDuringPrenote int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD bracketOption varchar(10) NULL END TRY BEGIN CATCH END CATCH
-- employeeTax 0: a tax the employer pays. taxCodeSlot: which of a line's tcode1..tcode4 names
-- the tax's jurisdiction. properties: a property block with, among others, "ERTaxBase".
BEGIN TRY ALTER TABLE dbo.CTax ADD employeeTax int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD stateTax int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD overrideWageLimit float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD companyRate float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD calcSetting int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD calcAmount float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD calcParameter varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD properties varchar(1000) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD taxCodeSlot int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD autoMakeup int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- ------------------------------------------------------------------ calendars and batches
-- runType: "Regular", "Bonus", "Adjustment", ... with the codes the run blocks (comma lists).
-- process: the payroll's process number once processed (yyyymmddnn).
BEGIN TRY ALTER TABLE dbo.CCalendar ADD runType varchar(20) NOT NULL DEFAULT 'Regular' END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD calendarCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD process int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD firstOfMonth int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD lastOfMonth int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD lastOfQuarter int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD earnBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD dedBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD taxBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD billingBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD agencyChecksBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD accrualsBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD accrualAccumulationBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD calcLock int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD runJobId varchar(36) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD processTime datetime NULL END TRY BEGIN CATCH END CATCH
-- (A batch's status comes with the paycheck tables.)
BEGIN TRY ALTER TABLE dbo.CCalendarDetail ADD description varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendarDetail ADD checkAttributes varchar(36) NULL END TRY BEGIN CATCH END CATCH
-- What a check attribute sets on the paychecks it governs (the columns carry the paycheck's
-- names): blocked codes are comma lists, each code followed by a comma.
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD specialCheck int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD taxFrequency varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD deductionMultiplier int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD dedBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD earnBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD taxBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD dirDepBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD accrualsBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD distributionsBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD userMemo varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD checkstubMemo varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD blockInsurance int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD dirDepBlocks varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD ovFITWPercent float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD ovSITWPercent float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD weeksWorkedBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCheckAttributeDetail ADD blockAdditionalTax int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- ------------------------------------------------------------------ insurance plans
-- ageBasis "B" birth date, "H" hire date; spreadMethod "Annualize", "No 5th", ...; planType
-- "Medical", "Dental", "FSA", "DepCare", ...; erMonthlyMax: the employer's share per month.
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD erEarnCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD ageBasis char(1) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD ageRated int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD compensationBased int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD spreadMethod varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD calcType varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD scriptFunction varchar(1000) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD comment varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD planDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD erMonthlyMax float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD planType varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD payeePayment int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
