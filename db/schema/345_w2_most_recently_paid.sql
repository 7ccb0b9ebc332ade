-- The W-2 print run's check of a consolidated group: which company paid a person most recently.
-- A person employed by several companies of a group (or of a company set) has one W-2 with the
-- group's combined totals, printed by the company that paid him last.
--
-- Both procedures answer the codes of the companies, among those they are given, whose latest
-- check of the person between the two dates is the latest of all of them (two companies when
-- both paid him last on the same day), and no row when none of them paid him. The person is
-- found by the nine digits of his social security number, stored either as they are or as
-- "123-45-6789" (compared as equal texts: a database whose texts ignore letter case cannot search
-- inside them). A check counts when it is not a void and no void took it back.

IF OBJECT_ID('dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InCompanySet') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InCompanySet
GO
-- @companySet: the company codes of the set, separated by commas ("A,B"; blanks around a code
-- are passed over). @ssn: the nine digits.
CREATE PROCEDURE dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InCompanySet @companySet varchar(2000),
    @startDate datetime, @endDate datetime, @ssn varchar(20)
AS
BEGIN
    DECLARE @paid TABLE (co varchar(10) PRIMARY KEY, lastCheck datetime)
    DECLARE @set TABLE (co varchar(10) PRIMARY KEY)
    DECLARE @i int, @n int, @ch varchar(1), @code varchar(2000), @dashed varchar(20)
    SET @dashed = SUBSTRING(@ssn, 1, 3) + '-' + SUBSTRING(@ssn, 4, 2) + '-' + SUBSTRING(@ssn, 6, 4)
    -- The set's codes, one at a time: the text up to each comma, and after the last one.
    SET @i = 1
    SET @n = DATALENGTH(@companySet)
    SET @code = ''
    WHILE @i <= @n + 1
    BEGIN
        SET @ch = CASE WHEN @i > @n THEN ',' ELSE SUBSTRING(@companySet, @i, 1) END
        IF @ch = ','
        BEGIN
            SET @code = LTRIM(RTRIM(@code))
            IF @code <> '' AND NOT EXISTS (SELECT 1 FROM @set WHERE co = @code)
                INSERT INTO @set (co) VALUES (@code)
            SET @code = ''
        END
        ELSE
            SET @code = @code + @ch
        SET @i = @i + 1
    END
    INSERT INTO @paid (co, lastCheck)
    SELECT h.co, MAX(h.checkDate)
    FROM EPayHist h JOIN EInfo e ON e.co = h.co AND e.id = h.id
    WHERE h.co IN (SELECT co FROM @set)
      AND (e.ssn = @ssn OR e.ssn = @dashed)
      AND h.IsVoid = 0 AND h.checkDate >= @startDate AND h.checkDate <= @endDate
      AND NOT EXISTS (SELECT 1 FROM EPayHist v WHERE v.co = h.co AND v.IsVoid = 1
                      AND v.VOIDEDTRANS = CAST(h.TRANS AS varchar(40)))
    GROUP BY h.co
    SELECT co FROM @paid WHERE lastCheck = (SELECT MAX(lastCheck) FROM @paid) ORDER BY co
END
GO

IF OBJECT_ID('dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InConsolidatedWith') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InConsolidatedWith
GO
-- @groupCo: the group's parent company; the group is every company whose parent it is.
CREATE PROCEDURE dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InConsolidatedWith @groupCo varchar(10),
    @startDate datetime, @endDate datetime, @ssn varchar(20)
AS
BEGIN
    DECLARE @paid TABLE (co varchar(10) PRIMARY KEY, lastCheck datetime)
    DECLARE @dashed varchar(20)
    SET @dashed = SUBSTRING(@ssn, 1, 3) + '-' + SUBSTRING(@ssn, 4, 2) + '-' + SUBSTRING(@ssn, 6, 4)
    INSERT INTO @paid (co, lastCheck)
    SELECT h.co, MAX(h.checkDate)
    FROM EPayHist h JOIN EInfo e ON e.co = h.co AND e.id = h.id
    JOIN Company c ON c.co = h.co
    WHERE c.parentCo = @groupCo
      AND (e.ssn = @ssn OR e.ssn = @dashed)
      AND h.IsVoid = 0 AND h.checkDate >= @startDate AND h.checkDate <= @endDate
      AND NOT EXISTS (SELECT 1 FROM EPayHist v WHERE v.co = h.co AND v.IsVoid = 1
                      AND v.VOIDEDTRANS = CAST(h.TRANS AS varchar(40)))
    GROUP BY h.co
    SELECT co FROM @paid WHERE lastCheck = (SELECT MAX(lastCheck) FROM @paid) ORDER BY co
END
GO
