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
-- check dated in the quarter, its SSN as the employee record holds it and its base weeks. A
-- check's gross pay is spread evenly over the weeks of its pay period (its days divided by seven
-- and rounded, at least one; a check without a pay period is one week), so the check counts its
-- weeks when its pay per week reaches the amount. A void check, and the check it takes back,
-- count nothing. Never more than the weeks of the quarter.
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

    DECLARE @voided TABLE (trans varchar(40) PRIMARY KEY)
    INSERT INTO @voided (trans)
    SELECT DISTINCT VOIDEDTRANS FROM EPayHist WHERE co = @co AND ISNULL(VOIDEDTRANS, '') <> ''

    DECLARE @checks TABLE (id varchar(10), gross float, weeks float)
    INSERT INTO @checks (id, gross, weeks)
    SELECT h.id, ISNULL(h.gross, 0),
           CASE WHEN h.periodBegin IS NULL OR h.periodEnd IS NULL OR h.periodEnd < h.periodBegin THEN 1
                WHEN ROUND((DATEDIFF(day, h.periodBegin, h.periodEnd) + 1) / 7.0, 0) < 1 THEN 1
                ELSE ROUND((DATEDIFF(day, h.periodBegin, h.periodEnd) + 1) / 7.0, 0) END
    FROM EPayHist h
    WHERE h.co = @co AND h.IsVoid = 0 AND ISNULL(h.gross, 0) > 0
      AND h.checkDate >= @from AND h.checkDate < DATEADD(day, 1, @periodEnd)
      AND NOT EXISTS (SELECT * FROM @voided v WHERE v.trans = CAST(h.TRANS AS varchar(40)))

    DECLARE @weeks TABLE (id varchar(10) PRIMARY KEY, weeks float)
    INSERT INTO @weeks (id, weeks)
    SELECT c.id, SUM(CASE WHEN c.gross / c.weeks >= @amount THEN c.weeks ELSE 0 END)
    FROM @checks c
    GROUP BY c.id

    SELECT e.ssn,
           CASE WHEN w.weeks > ROUND((DATEDIFF(day, @from, @periodEnd) + 1) / 7.0, 0)
                THEN ROUND((DATEDIFF(day, @from, @periodEnd) + 1) / 7.0, 0)
                ELSE w.weeks END
    FROM @weeks w JOIN EInfo e ON e.co = @co AND e.ID = w.id
    ORDER BY e.ID
END
GO
