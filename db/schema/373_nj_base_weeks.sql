-- New Jersey's base weeks, which its quarterly wage file reports per employee, and the base-week
-- amount they are counted by.
--
-- A base week is a calendar week in which the employee earned at least the base-week amount:
-- twenty times the state's minimum hourly wage in force on 1 October of the year before, rounded
-- up to the next dollar. The amount is a
-- dated system variable (NJBaseWeek, code NJ) with its source; a quarter without the amount in
-- force on its last day is an error. The file can run again on an older database.

IF NOT EXISTS (SELECT 1 FROM SVariable WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2023-01-01')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('NJBaseWeek', 'NJ', '2023-01-01', '2023-12-31', 260, 'N.J.S.A. 43:21-19(t)(3), N.J.A.C. 12:17-5.1: 20 times the State minimum hourly wage on 1 October 2022 ($13.00): $260 for 2023 (New Jersey Department of Labor and Workforce Development, as published for 2023 claims)')
IF NOT EXISTS (SELECT 1 FROM SVariable WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2024-01-01')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('NJBaseWeek', 'NJ', '2024-01-01', '2024-12-31', 283, 'N.J.S.A. 43:21-19(t)(3), N.J.A.C. 12:17-5.1: 20 times the State minimum hourly wage on 1 October 2023 ($14.13), rounded up: $283 for 2024 (New Jersey Department of Labor and Workforce Development, as published for 2024 claims)')
IF NOT EXISTS (SELECT 1 FROM SVariable WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2025-01-01')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('NJBaseWeek', 'NJ', '2025-01-01', '2025-12-31', 303, 'N.J.S.A. 43:21-19(t)(3), N.J.A.C. 12:17-5.1: 20 times the State minimum hourly wage on 1 October 2024 ($15.13), rounded up: $303 for 2025 (New Jersey Department of Labor and Workforce Development, as published for 2025 claims)')
GO

IF OBJECT_ID('dbo.KVT_CQMM_NJBaseWeeks') IS NOT NULL
    DROP PROCEDURE dbo.KVT_CQMM_NJBaseWeeks
GO
-- The base weeks from @from to @periodEnd of the company's employees: one row per employee with a
-- check dated in the quarter, its SSN as the employee record holds it and its base weeks: the
-- weeks of pay periods the quarter's checks pay at a weekly rate of at least the amount, the
-- checks of a pay period added up and each day counted once (KVT_CQMM_PaidWeeks, db/schema/330).
CREATE PROCEDURE dbo.KVT_CQMM_NJBaseWeeks @from datetime, @periodEnd datetime, @co varchar(10)
AS
BEGIN
    DECLARE @amount float
    SELECT @amount = v.numberValue FROM SVariable v
    WHERE v.name = 'NJBaseWeek' AND v.code = 'NJ' AND v.startDate <= @periodEnd AND v.endDate >= @periodEnd
    IF @amount IS NULL
    BEGIN
        RAISERROR('No New Jersey base-week amount (NJBaseWeek) is in force at the end of the quarter of company %s.', 16, 1, @co)
        RETURN
    END

    DECLARE @baseWeeks TABLE (id varchar(10) PRIMARY KEY, weeks float)
    INSERT INTO @baseWeeks (id, weeks)
    EXEC dbo.KVT_CQMM_PaidWeeks @from, @periodEnd, @co, @amount

    SELECT e.ssn, w.weeks
    FROM @baseWeeks w JOIN EInfo e ON e.co = @co AND e.ID = w.id
    ORDER BY e.ID
END
GO
