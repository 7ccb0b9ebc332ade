-- The transfer step: the bank holidays its banking days skip, the transfer set-up's date rule and
-- method, the transfer block of a payroll and of its run type, the transfer check's own columns,
-- and the three procedures that hand the step a payroll's tax, tax-check and workers'
-- compensation amounts.

-- Reads a holiday list as db/taxdata keeps one (bank-holidays.txt, dc-legal-holidays.txt): a
-- line a date, YYYY-MM-DD, then the holiday's name; blanks around a line, carriage returns, blank
-- lines and lines starting with # are passed over. Gives the rows (holidayDate, name) for a
-- holiday table to be filled with:
--   INSERT INTO SBankHoliday (holidayDate, name) EXEC dbo.ReadHolidayList '...'
-- A line whose first ten characters are no date fails the statement (error 241): nothing is
-- loaded then.
IF OBJECT_ID('dbo.ReadHolidayList') IS NOT NULL
    DROP PROCEDURE dbo.ReadHolidayList
GO
CREATE PROCEDURE dbo.ReadHolidayList @list varchar(max)
AS
    WITH lines (line, rest) AS (
        SELECT CAST('' AS varchar(max)), REPLACE(@list, CHAR(13), '') + CHAR(10)
        UNION ALL
        SELECT LEFT(rest, CHARINDEX(CHAR(10), rest) - 1), SUBSTRING(rest, CHARINDEX(CHAR(10), rest) + 1, LEN(rest))
        FROM lines
        WHERE rest <> ''
    )
    SELECT CAST(LEFT(t.line, 10) AS datetime) AS holidayDate, LTRIM(SUBSTRING(t.line, 11, LEN(t.line))) AS name
    FROM (SELECT LTRIM(RTRIM(line)) AS line FROM lines) AS t
    WHERE t.line <> '' AND LEFT(t.line, 1) <> '#'
    OPTION (MAXRECURSION 0)
GO

-- The weekdays the banks are closed (db/taxdata/bank-holidays.txt, which names its source; a test
-- keeps the two the same). Saturdays and Sundays are never banking days and are not listed.
IF OBJECT_ID('dbo.SBankHoliday') IS NULL
CREATE TABLE dbo.SBankHoliday (
    holidayDate datetime NOT NULL PRIMARY KEY,
    name varchar(60) NULL
)
GO
-- The whole list replaces the table's rows, or nothing changes.
BEGIN TRAN
DELETE FROM SBankHoliday
INSERT INTO SBankHoliday (holidayDate, name) EXEC dbo.ReadHolidayList '
2015-01-01 New Year''s Day
2015-01-19 Birthday of Martin Luther King, Jr.
2015-02-16 Washington''s Birthday
2015-05-25 Memorial Day
2015-09-07 Labor Day
2015-10-12 Columbus Day
2015-11-11 Veterans Day
2015-11-26 Thanksgiving Day
2015-12-25 Christmas Day
2016-01-01 New Year''s Day
2016-01-18 Birthday of Martin Luther King, Jr.
2016-02-15 Washington''s Birthday
2016-05-30 Memorial Day
2016-07-04 Independence Day
2016-09-05 Labor Day
2016-10-10 Columbus Day
2016-11-11 Veterans Day
2016-11-24 Thanksgiving Day
2016-12-26 Christmas Day (observed)
2017-01-02 New Year''s Day (observed)
2017-01-16 Birthday of Martin Luther King, Jr.
2017-02-20 Washington''s Birthday
2017-05-29 Memorial Day
2017-07-04 Independence Day
2017-09-04 Labor Day
2017-10-09 Columbus Day
2017-11-23 Thanksgiving Day
2017-12-25 Christmas Day
2018-01-01 New Year''s Day
2018-01-15 Birthday of Martin Luther King, Jr.
2018-02-19 Washington''s Birthday
2018-05-28 Memorial Day
2018-07-04 Independence Day
2018-09-03 Labor Day
2018-10-08 Columbus Day
2018-11-12 Veterans Day (observed)
2018-11-22 Thanksgiving Day
2018-12-25 Christmas Day
2019-01-01 New Year''s Day
2019-01-21 Birthday of Martin Luther King, Jr.
2019-02-18 Washington''s Birthday
2019-05-27 Memorial Day
2019-07-04 Independence Day
2019-09-02 Labor Day
2019-10-14 Columbus Day
2019-11-11 Veterans Day
2019-11-28 Thanksgiving Day
2019-12-25 Christmas Day
2020-01-01 New Year''s Day
2020-01-20 Birthday of Martin Luther King, Jr.
2020-02-17 Washington''s Birthday
2020-05-25 Memorial Day
2020-09-07 Labor Day
2020-10-12 Columbus Day
2020-11-11 Veterans Day
2020-11-26 Thanksgiving Day
2020-12-25 Christmas Day
2021-01-01 New Year''s Day
2021-01-18 Birthday of Martin Luther King, Jr.
2021-02-15 Washington''s Birthday
2021-05-31 Memorial Day
2021-07-05 Independence Day (observed)
2021-09-06 Labor Day
2021-10-11 Columbus Day
2021-11-11 Veterans Day
2021-11-25 Thanksgiving Day
2022-01-17 Birthday of Martin Luther King, Jr.
2022-02-21 Washington''s Birthday
2022-05-30 Memorial Day
2022-07-04 Independence Day
2022-09-05 Labor Day
2022-10-10 Columbus Day
2022-11-11 Veterans Day
2022-11-24 Thanksgiving Day
2022-12-26 Christmas Day (observed)
2023-01-02 New Year''s Day (observed)
2023-01-16 Birthday of Martin Luther King, Jr.
2023-02-20 Washington''s Birthday
2023-05-29 Memorial Day
2023-06-19 Juneteenth National Independence Day
2023-07-04 Independence Day
2023-09-04 Labor Day
2023-10-09 Columbus Day
2023-11-23 Thanksgiving Day
2023-12-25 Christmas Day
2024-01-01 New Year''s Day
2024-01-15 Birthday of Martin Luther King, Jr.
2024-02-19 Washington''s Birthday
2024-05-27 Memorial Day
2024-06-19 Juneteenth National Independence Day
2024-07-04 Independence Day
2024-09-02 Labor Day
2024-10-14 Columbus Day
2024-11-11 Veterans Day
2024-11-28 Thanksgiving Day
2024-12-25 Christmas Day
2025-01-01 New Year''s Day
2025-01-20 Birthday of Martin Luther King, Jr.
2025-02-17 Washington''s Birthday
2025-05-26 Memorial Day
2025-06-19 Juneteenth National Independence Day
2025-07-04 Independence Day
2025-09-01 Labor Day
2025-10-13 Columbus Day
2025-11-11 Veterans Day
2025-11-27 Thanksgiving Day
2025-12-25 Christmas Day
2026-01-01 New Year''s Day
2026-01-19 Birthday of Martin Luther King, Jr.
2026-02-16 Washington''s Birthday
2026-05-25 Memorial Day
2026-06-19 Juneteenth National Independence Day
2026-09-07 Labor Day
2026-10-12 Columbus Day
2026-11-11 Veterans Day
2026-11-26 Thanksgiving Day
2026-12-25 Christmas Day
2027-01-01 New Year''s Day
2027-01-18 Birthday of Martin Luther King, Jr.
2027-02-15 Washington''s Birthday
2027-05-31 Memorial Day
2027-07-05 Independence Day (observed)
2027-09-06 Labor Day
2027-10-11 Columbus Day
2027-11-11 Veterans Day
2027-11-25 Thanksgiving Day
2028-01-17 Birthday of Martin Luther King, Jr.
2028-02-21 Washington''s Birthday
2028-05-29 Memorial Day
2028-06-19 Juneteenth National Independence Day
2028-07-04 Independence Day
2028-09-04 Labor Day
2028-10-09 Columbus Day
2028-11-23 Thanksgiving Day
2028-12-25 Christmas Day
2029-01-01 New Year''s Day
2029-01-15 Birthday of Martin Luther King, Jr.
2029-02-19 Washington''s Birthday
2029-05-28 Memorial Day
2029-06-19 Juneteenth National Independence Day
2029-07-04 Independence Day
2029-09-03 Labor Day
2029-10-08 Columbus Day
2029-11-12 Veterans Day (observed)
2029-11-22 Thanksgiving Day
2029-12-25 Christmas Day
2030-01-01 New Year''s Day
2030-01-21 Birthday of Martin Luther King, Jr.
2030-02-18 Washington''s Birthday
2030-05-27 Memorial Day
2030-06-19 Juneteenth National Independence Day
2030-07-04 Independence Day
2030-09-02 Labor Day
2030-10-14 Columbus Day
2030-11-11 Veterans Day
2030-11-28 Thanksgiving Day
2030-12-25 Christmas Day
2031-01-01 New Year''s Day
2031-01-20 Birthday of Martin Luther King, Jr.
2031-02-17 Washington''s Birthday
2031-05-26 Memorial Day
2031-06-19 Juneteenth National Independence Day
2031-07-04 Independence Day
2031-09-01 Labor Day
2031-10-13 Columbus Day
2031-11-11 Veterans Day
2031-11-27 Thanksgiving Day
2031-12-25 Christmas Day
2032-01-01 New Year''s Day
2032-01-19 Birthday of Martin Luther King, Jr.
2032-02-16 Washington''s Birthday
2032-05-31 Memorial Day
2032-07-05 Independence Day (observed)
2032-09-06 Labor Day
2032-10-11 Columbus Day
2032-11-11 Veterans Day
2032-11-25 Thanksgiving Day
2033-01-17 Birthday of Martin Luther King, Jr.
2033-02-21 Washington''s Birthday
2033-05-30 Memorial Day
2033-06-20 Juneteenth National Independence Day (observed)
2033-07-04 Independence Day
2033-09-05 Labor Day
2033-10-10 Columbus Day
2033-11-11 Veterans Day
2033-11-24 Thanksgiving Day
2033-12-26 Christmas Day (observed)
2034-01-02 New Year''s Day (observed)
2034-01-16 Birthday of Martin Luther King, Jr.
2034-02-20 Washington''s Birthday
2034-05-29 Memorial Day
2034-06-19 Juneteenth National Independence Day
2034-07-04 Independence Day
2034-09-04 Labor Day
2034-10-09 Columbus Day
2034-11-23 Thanksgiving Day
2034-12-25 Christmas Day
2035-01-01 New Year''s Day
2035-01-15 Birthday of Martin Luther King, Jr.
2035-02-19 Washington''s Birthday
2035-05-28 Memorial Day
2035-06-19 Juneteenth National Independence Day
2035-07-04 Independence Day
2035-09-03 Labor Day
2035-10-08 Columbus Day
2035-11-12 Veterans Day (observed)
2035-11-22 Thanksgiving Day
2035-12-25 Christmas Day
2036-01-01 New Year''s Day
2036-01-21 Birthday of Martin Luther King, Jr.
2036-02-18 Washington''s Birthday
2036-05-26 Memorial Day
2036-06-19 Juneteenth National Independence Day
2036-07-04 Independence Day
2036-09-01 Labor Day
2036-10-13 Columbus Day
2036-11-11 Veterans Day
2036-11-27 Thanksgiving Day
2036-12-25 Christmas Day
2037-01-01 New Year''s Day
2037-01-19 Birthday of Martin Luther King, Jr.
2037-02-16 Washington''s Birthday
2037-05-25 Memorial Day
2037-06-19 Juneteenth National Independence Day
2037-09-07 Labor Day
2037-10-12 Columbus Day
2037-11-11 Veterans Day
2037-11-26 Thanksgiving Day
2037-12-25 Christmas Day
2038-01-01 New Year''s Day
2038-01-18 Birthday of Martin Luther King, Jr.
2038-02-15 Washington''s Birthday
2038-05-31 Memorial Day
2038-07-05 Independence Day (observed)
2038-09-06 Labor Day
2038-10-11 Columbus Day
2038-11-11 Veterans Day
2038-11-25 Thanksgiving Day
2039-01-17 Birthday of Martin Luther King, Jr.
2039-02-21 Washington''s Birthday
2039-05-30 Memorial Day
2039-06-20 Juneteenth National Independence Day (observed)
2039-07-04 Independence Day
2039-09-05 Labor Day
2039-10-10 Columbus Day
2039-11-11 Veterans Day
2039-11-24 Thanksgiving Day
2039-12-26 Christmas Day (observed)
2040-01-02 New Year''s Day (observed)
2040-01-16 Birthday of Martin Luther King, Jr.
2040-02-20 Washington''s Birthday
2040-05-28 Memorial Day
2040-06-19 Juneteenth National Independence Day
2040-07-04 Independence Day
2040-09-03 Labor Day
2040-10-08 Columbus Day
2040-11-12 Veterans Day (observed)
2040-11-22 Thanksgiving Day
2040-12-25 Christmas Day
'
COMMIT TRAN
GO

-- The tax money of a payroll, one row per tax code of its liabilities in the order they were
-- written: the code, eleven key texts for the set-up lookup (empty: the liabilities are kept per
-- code only), and the amount, a credit's negated (money the company keeps).
IF OBJECT_ID('dbo.Dunmarsh_GenTransfers_Tax') IS NOT NULL
    DROP PROCEDURE dbo.Dunmarsh_GenTransfers_Tax
GO
CREATE PROCEDURE dbo.Dunmarsh_GenTransfers_Tax @calendarId varchar(40)
AS
    SELECT tcode, '' AS k1, '' AS k2, '' AS k3, '' AS k4, '' AS k5, '' AS k6, '' AS k7, '' AS k8, '' AS k9,
           '' AS k10, '' AS k11,
           CASE WHEN tcode LIKE '%-CR' THEN -amount ELSE amount END AS amount
    FROM CTaxLiability
    WHERE calendarId = @calendarId
    ORDER BY seq, tcode
GO

-- The tax checks written by hand for a payroll (checkType 'TaxCheck': a tax paid by check apart
-- from the deposits): code, amount and the day it is due.
IF OBJECT_ID('dbo.KVT_GenTransfers_Tax_Checks') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTransfers_Tax_Checks
GO
CREATE PROCEDURE dbo.KVT_GenTransfers_Tax_Checks @calendarId varchar(40)
AS
    SELECT code, amount, date2
    FROM CMiscCheckHist
    WHERE calendarId = @calendarId AND checkType = 'TaxCheck' AND ISNULL(status, '') <> 'V'
    ORDER BY checkDate, number
GO

-- The workers' compensation premiums of a payroll by cost centres, job and class (the set-up
-- lookup's seven keys, the class as its qualifier), then the amount.
IF OBJECT_ID('dbo.KVT_GenTransfers_WC') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTransfers_WC
GO
CREATE PROCEDURE dbo.KVT_GenTransfers_WC @calendarId varchar(40)
AS
    SELECT ISNULL(cc1, ''), ISNULL(cc2, ''), ISNULL(cc3, ''), ISNULL(cc4, ''), ISNULL(cc5, ''), ISNULL(jobCode, ''),
           ISNULL(wcc, ''), SUM(adjustedAmount)
    FROM EWorkComp
    WHERE calendarId = @calendarId
    GROUP BY cc1, cc2, cc3, cc4, cc5, jobCode, wcc
    ORDER BY wcc, cc1, cc2, cc3, cc4, cc5, jobCode
GO
