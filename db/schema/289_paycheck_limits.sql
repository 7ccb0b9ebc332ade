-- The hours one paycheck line may carry in a pay period, when the company needs more than the
-- paycheck's own bound (the hours of a leap year). NULL or 0 keeps that bound.
ALTER TABLE dbo.Company ADD maxHoursPerPeriod float NULL
GO
