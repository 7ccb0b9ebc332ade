-- Brings an older database up to date: the columns that db/schema/222_payroll_submission.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The company's holds (1 = on hold): a company on any hold cannot submit a payroll.
BEGIN TRY ALTER TABLE dbo.Company ADD billingHold int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD csrHold int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD taxHold int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD operationsHold int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD adminHold int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The last day of the company's closed tax periods: no payroll may be paid on or before it.
BEGIN TRY ALTER TABLE dbo.Company ADD taxPeriodClosedThrough datetime NULL END TRY BEGIN CATCH END CATCH
-- Whether the company may pay a payroll whose check date has passed, or is today.
BEGIN TRY ALTER TABLE dbo.Company ADD allowBackdatedPayroll int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD allowSameDayPayroll int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The company's status: "Nolog" marks a company prepared for deletion.
BEGIN TRY ALTER TABLE dbo.Company ADD status varchar(20) NOT NULL DEFAULT 'Active' END TRY BEGIN CATCH END CATCH
-- When the company's input is due (a text such as "10:00 AM"), written into the note of an
-- automatic submission.
BEGIN TRY ALTER TABLE dbo.Company ADD inputTime varchar(20) NULL END TRY BEGIN CATCH END CATCH
-- Minutes a submitted payroll waits before it runs: submitted here (localStartDelay) or from
-- elsewhere (startDelay). 0 runs at once; a negative delay holds the run for an operator.
BEGIN TRY ALTER TABLE dbo.Company ADD localStartDelay int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD startDelay int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The calendar entry's own hold and its note.
BEGIN TRY ALTER TABLE dbo.CCalendar ADD calendarHold int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD note varchar(2000) NULL END TRY BEGIN CATCH END CATCH
-- A run type's submission flags: its own date rules in place of the company's (when
-- overridesDateRules is set), approval forced, holds and a closed tax period passed over.
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD overridesDateRules int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD allowBackdatedPayroll int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD allowSameDayPayroll int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD forceApproval int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD ignoreHolds int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD ignoreClosedPeriod int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- A user's mail address, where the warnings meant for the user go.
BEGIN TRY ALTER TABLE dbo.SUser ADD email varchar(100) NULL END TRY BEGIN CATCH END CATCH
