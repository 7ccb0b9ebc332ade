-- Brings an older database up to date: the columns that db/schema/280_payroll_verification.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- A deduction code's locks on what an employee's deduction may override (1: locked).
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideCalcCode int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideRate int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideFrequency int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideAgency int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideMinimum int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideMaximum int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD disallowOverrideAnnualMaximum int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The verification of a calendar entry by one verification job: the job, its result ("Pass" or
-- "Error"), and for an error 1 and the user it is assigned to ("Root").
BEGIN TRY ALTER TABLE dbo.CCalendarVerify ADD job varchar(40) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendarVerify ADD result varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendarVerify ADD resultNumber int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendarVerify ADD resultText varchar(40) NULL END TRY BEGIN CATCH END CATCH
-- The SQL an installation's processing object runs for a company whose object names it.
BEGIN TRY ALTER TABLE dbo.SProcessingObject ADD sqlText text NULL END TRY BEGIN CATCH END CATCH
