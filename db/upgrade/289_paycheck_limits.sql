-- Brings an older database up to date: the columns that db/schema/289_paycheck_limits.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The hours one paycheck line may carry in a pay period, when the company needs more than the
-- paycheck's own bound (the hours of a leap year). NULL or 0 keeps that bound.
BEGIN TRY ALTER TABLE dbo.Company ADD maxHoursPerPeriod float NULL END TRY BEGIN CATCH END CATCH
