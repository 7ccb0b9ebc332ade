-- Brings an older database up to date: the columns that db/schema/261_employee_hr_rules.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- "Standard": a leave's hours over the calendar year of the check date; any other value over the 365 days up to it.
BEGIN TRY ALTER TABLE dbo.Company ADD fmlaPeriodMethod varchar(30) NULL END TRY BEGIN CATCH END CATCH
