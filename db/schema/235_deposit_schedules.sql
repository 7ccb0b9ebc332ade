-- The deposit schedules the tax deposit step reads: the frequency definitions (a tax period and
-- its due date) and the tax codes' deposit frequencies with their thresholds, as
-- db/taxdata/deposit-schedules.txt gives them with their sources (publication, year and the
-- copies read); a test keeps the two the same. Each row is replaced when the file runs again; rows
-- of an installation's own codes are left as they are.

-- The deposit frequencies of a tax code: the rule ("NEVER", "FED" or a frequency definition),
-- the default code with its follow-federal flag, and three threshold levels (a level applies when
-- the group's positive sum exceeds its threshold). The source names the publication and year.
IF OBJECT_ID('dbo.STaxDepositFrequency') IS NULL
CREATE TABLE dbo.STaxDepositFrequency (
    tcode varchar(20) NOT NULL,
    frequencyCode varchar(20) NOT NULL,
    rule varchar(20) NULL,
    defaultCode varchar(20) NULL,
    defaultFollowFederal int NOT NULL DEFAULT 0,
    threshold1 float NOT NULL DEFAULT 0, code1 varchar(20) NULL, alternateRule1 varchar(20) NULL,
    followFederal1 int NOT NULL DEFAULT 0,
    threshold2 float NOT NULL DEFAULT 0, code2 varchar(20) NULL, alternateRule2 varchar(20) NULL,
    followFederal2 int NOT NULL DEFAULT 0,
    threshold3 float NOT NULL DEFAULT 0, code3 varchar(20) NULL, alternateRule3 varchar(20) NULL,
    followFederal3 int NOT NULL DEFAULT 0,
    source varchar(200) NULL,
    PRIMARY KEY (tcode, frequencyCode)
)
GO

-- The frequency definitions: kind 0 a day, 1 a month, 2 and 3 periods ending in the months
-- endMonth1..4, 4 a year, 5 semi-weekly, 6 a day due in business days. The period date of a date
-- and a number n is the end of the period holding the date plus n - 1 days (n = 1: the period's
-- end; business days for kinds 5 and 6, weekdays that are not in SLegalHoliday).
IF OBJECT_ID('dbo.STaxFrequencyDefinition') IS NULL
CREATE TABLE dbo.STaxFrequencyDefinition (
    code varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    kind int NOT NULL DEFAULT 1,
    endMonth1 int NOT NULL DEFAULT 3,
    endMonth2 int NOT NULL DEFAULT 6,
    endMonth3 int NOT NULL DEFAULT 9,
    endMonth4 int NOT NULL DEFAULT 12,
    source varchar(200) NULL
)
GO

-- The n of a frequency definition's own due date, where its schedule sets one (the monthly
-- schedule's 15th of the next month, the semi-weekly schedule's third business day); a definition
-- without a row here takes the tax code detail's dueDateParameter. dueMonths above 0 counts the n
-- from the last day of the month that many months after the period's end instead (1 and n = 1:
-- the last day of the next month). closedDays moves a due date that falls on a Saturday, a Sunday
-- or a holiday forward to the next day that is none of them: 'LEGAL' with the District of
-- Columbia's legal holidays (SLegalHoliday), 'BANK' with the Federal Reserve's closing days
-- (SBankHoliday); NULL leaves the date as counted.
IF OBJECT_ID('dbo.STaxFrequencyDueDate') IS NULL
CREATE TABLE dbo.STaxFrequencyDueDate (
    code varchar(20) NOT NULL PRIMARY KEY,
    dueDateParameter int NOT NULL,
    dueMonths int NOT NULL DEFAULT 0,
    closedDays varchar(10) NULL
)
GO
-- A table made before its last two columns takes them here (db/upgrade/235_deposit_schedules.sql
-- holds the same lines), since the rows below are written with them.
BEGIN TRY ALTER TABLE dbo.STaxFrequencyDueDate ADD dueMonths int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxFrequencyDueDate ADD closedDays varchar(10) NULL END TRY BEGIN CATCH END CATCH
GO

DELETE FROM STaxFrequencyDefinition WHERE code = 'FED-MONTHLY'
DELETE FROM STaxFrequencyDueDate WHERE code = 'FED-MONTHLY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('FED-MONTHLY', 'Federal monthly: by the 15th of the next month', 1, 'IRS Publication 15 (2020, 2000): monthly schedule, the 15th of the following month')
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('FED-MONTHLY', 16, 0, 'LEGAL')
DELETE FROM STaxFrequencyDefinition WHERE code = 'FED-SEMIWEEKLY'
DELETE FROM STaxFrequencyDueDate WHERE code = 'FED-SEMIWEEKLY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('FED-SEMIWEEKLY', 'Federal semi-weekly: third business day after the period', 5, 'IRS Publication 15 (2020, 2000): semi-weekly schedule, Wed-Fri by Wednesday, Sat-Tue by Friday')
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('FED-SEMIWEEKLY', 4, 0, NULL)
DELETE FROM STaxFrequencyDefinition WHERE code = 'FED-NEXTDAY'
DELETE FROM STaxFrequencyDueDate WHERE code = 'FED-NEXTDAY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('FED-NEXTDAY', 'Next-day deposit: the next business day', 6, 'IRS Publication 15 (2020, 2000): $100,000 next-day deposit rule')
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('FED-NEXTDAY', 2, 0, NULL)
DELETE FROM STaxFrequencyDefinition WHERE code = 'CA-MONTHLY'
DELETE FROM STaxFrequencyDueDate WHERE code = 'CA-MONTHLY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('CA-MONTHLY', 'California monthly: by the 15th of the next month', 1, 'California EDD, Payroll Tax Deposits (2019, 2024, 2025): monthly, 15th of the following month')
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('CA-MONTHLY', 16, 0, 'BANK')
DELETE FROM STaxFrequencyDefinition WHERE code = 'CA-QUARTERLY'
DELETE FROM STaxFrequencyDueDate WHERE code = 'CA-QUARTERLY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('CA-QUARTERLY', 'California quarterly: by the end of the next month', 2, 'California EDD, Payroll Tax Deposits (2019, 2024, 2025): quarterly, April 30, July 31, October 31, January 31')
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('CA-QUARTERLY', 1, 1, 'BANK')
DELETE FROM STaxDepositFrequency WHERE tcode = 'FITW' AND frequencyCode = 'MONTHLY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('FITW', 'MONTHLY', 'FED-MONTHLY', 'FED-MONTHLY', 0, NULL, NULL, 0, 0, NULL, NULL, 0, 99999.99, 'FED-NEXTDAY', 'FED-NEXTDAY', 0, 'IRS Publication 15 (2020, 2000): monthly depositor (lookback $50,000 or less); $100,000 or more on a day: next banking day')
DELETE FROM STaxDepositFrequency WHERE tcode = 'FITW' AND frequencyCode = 'SEMIWEEKLY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('FITW', 'SEMIWEEKLY', 'FED-SEMIWEEKLY', 'FED-SEMIWEEKLY', 0, NULL, NULL, 0, 0, NULL, NULL, 0, 99999.99, 'FED-NEXTDAY', 'FED-NEXTDAY', 0, 'IRS Publication 15 (2020, 2000): semi-weekly depositor (lookback over $50,000); $100,000 or more on a day: next banking day')
DELETE FROM STaxDepositFrequency WHERE tcode = 'CASIT' AND frequencyCode = 'FED-MONTHLY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('CASIT', 'FED-MONTHLY', 'CA-QUARTERLY', 'CA-QUARTERLY', 349.99, 'CA-MONTHLY', 'CA-MONTHLY', 0, 0, NULL, NULL, 0, 0, NULL, NULL, 0, 'California EDD, Payroll Tax Deposits (2019, 2024, 2025): federal monthly; PIT under $350 quarterly, $350 or more monthly')
DELETE FROM STaxDepositFrequency WHERE tcode = 'CASIT' AND frequencyCode = 'FED-SEMIWEEKLY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('CASIT', 'FED-SEMIWEEKLY', 'CA-QUARTERLY', 'CA-QUARTERLY', 349.99, 'CA-MONTHLY', 'CA-MONTHLY', 0, 500, 'FED', 'FED', 0, 0, NULL, NULL, 0, 'California EDD, Payroll Tax Deposits (2019, 2024, 2025): federal semi-weekly; under $350 quarterly, $350-$500 monthly, over $500 semi-weekly')
DELETE FROM STaxDepositFrequency WHERE tcode = 'CASIT' AND frequencyCode = 'FED-NEXTDAY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('CASIT', 'FED-NEXTDAY', 'CA-QUARTERLY', 'CA-QUARTERLY', 349.99, 'CA-MONTHLY', 'CA-MONTHLY', 0, 500, 'FED-NEXTDAY', 'FED-NEXTDAY', 0, 0, NULL, NULL, 0, 'California EDD, Payroll Tax Deposits (2019, 2024, 2025): federal next-day; under $350 quarterly, $350-$500 monthly, over $500 next business day')
DELETE FROM STaxFrequencyDefinition WHERE code = 'PA-SEMIWEEKLY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('PA-SEMIWEEKLY', 'Pennsylvania semi-weekly: Wednesday or Friday after payday', 5, '72 P.S. 7319(a)(4); paydayes.com; philadelphiapayroll.org: $20,000 or more a year, Wed-Fri paydays by Wednesday, Sat-Tue by Friday')
DELETE FROM STaxFrequencyDueDate WHERE code = 'PA-SEMIWEEKLY'
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('PA-SEMIWEEKLY', 4, 0, NULL)
DELETE FROM STaxFrequencyDefinition WHERE code = 'IL-MONTHLY'
INSERT INTO STaxFrequencyDefinition (code, description, kind, source) VALUES ('IL-MONTHLY', 'Illinois monthly: by the 15th of the next month', 1, 'CCH Illinois withholding payment requirements (dchcpas.com 2025, office-supply.com): monthly, 15th day of the following month')
DELETE FROM STaxFrequencyDueDate WHERE code = 'IL-MONTHLY'
INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES ('IL-MONTHLY', 16, 0, 'BANK')
DELETE FROM STaxDepositFrequency WHERE tcode = 'PASIT' AND frequencyCode = 'SEMIWEEKLY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('PASIT', 'SEMIWEEKLY', 'PA-SEMIWEEKLY', 'PA-SEMIWEEKLY', 0, NULL, NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, 0, '72 P.S. 7319(a)(4); paydayes.com; philadelphiapayroll.org: semi-weekly payer ($20,000 or more withheld a year)')
DELETE FROM STaxDepositFrequency WHERE tcode = 'ILSIT' AND frequencyCode = 'MONTHLY'
INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1, followFederal1, threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, followFederal3, source)
  VALUES ('ILSIT', 'MONTHLY', 'IL-MONTHLY', 'IL-MONTHLY', 0, NULL, NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, 0, 'CCH Illinois withholding payment requirements (dchcpas.com 2025, office-supply.com): monthly payer')
GO

-- The legal holidays of the District of Columbia (db/taxdata/dc-legal-holidays.txt, which names
-- its sources; a test keeps the two the same): the days besides Saturdays and Sundays that the
-- semi-weekly and next-day deposit due dates skip. The transfers' banking days are SBankHoliday's.
-- The list is read by dbo.ReadHolidayList (231_transfers.sql), as the bank holidays are.
IF OBJECT_ID('dbo.SLegalHoliday') IS NULL
CREATE TABLE dbo.SLegalHoliday (
    holidayDate datetime NOT NULL PRIMARY KEY,
    name varchar(80) NULL
)
GO
-- The whole list replaces the table's rows, or nothing changes.
BEGIN TRAN
DELETE FROM SLegalHoliday
INSERT INTO SLegalHoliday (holidayDate, name) EXEC dbo.ReadHolidayList '
2015-01-01 New Year''s Day
2015-01-19 Birthday of Martin Luther King, Jr.
2015-02-16 Washington''s Birthday
2015-04-16 District of Columbia Emancipation Day
2015-05-25 Memorial Day
2015-07-03 Independence Day (observed)
2015-09-07 Labor Day
2015-10-12 Columbus Day
2015-11-11 Veterans Day
2015-11-26 Thanksgiving Day
2015-12-25 Christmas Day
2016-01-01 New Year''s Day
2016-01-18 Birthday of Martin Luther King, Jr.
2016-02-15 Washington''s Birthday
2016-04-15 District of Columbia Emancipation Day (observed)
2016-05-30 Memorial Day
2016-07-04 Independence Day
2016-09-05 Labor Day
2016-10-10 Columbus Day
2016-11-11 Veterans Day
2016-11-24 Thanksgiving Day
2016-12-26 Christmas Day (observed)
2017-01-02 New Year''s Day (observed)
2017-01-16 Birthday of Martin Luther King, Jr.
2017-01-20 Inauguration Day
2017-02-20 Washington''s Birthday
2017-04-17 District of Columbia Emancipation Day (observed)
2017-05-29 Memorial Day
2017-07-04 Independence Day
2017-09-04 Labor Day
2017-10-09 Columbus Day
2017-11-10 Veterans Day (observed)
2017-11-23 Thanksgiving Day
2017-12-25 Christmas Day
2018-01-01 New Year''s Day
2018-01-15 Birthday of Martin Luther King, Jr.
2018-02-19 Washington''s Birthday
2018-04-16 District of Columbia Emancipation Day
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
2019-04-16 District of Columbia Emancipation Day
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
2020-04-16 District of Columbia Emancipation Day
2020-05-25 Memorial Day
2020-07-03 Independence Day (observed)
2020-09-07 Labor Day
2020-10-12 Columbus Day
2020-11-11 Veterans Day
2020-11-26 Thanksgiving Day
2020-12-25 Christmas Day
2021-01-01 New Year''s Day
2021-01-18 Birthday of Martin Luther King, Jr.
2021-01-20 Inauguration Day
2021-02-15 Washington''s Birthday
2021-04-16 District of Columbia Emancipation Day
2021-05-31 Memorial Day
2021-07-05 Independence Day (observed)
2021-09-06 Labor Day
2021-10-11 Columbus Day
2021-11-11 Veterans Day
2021-11-25 Thanksgiving Day
2021-12-24 Christmas Day (observed)
2021-12-31 New Year''s Day (observed)
2022-01-17 Birthday of Martin Luther King, Jr.
2022-02-21 Washington''s Birthday
2022-04-15 District of Columbia Emancipation Day (observed)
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
2023-04-17 District of Columbia Emancipation Day (observed)
2023-05-29 Memorial Day
2023-06-19 Juneteenth National Independence Day
2023-07-04 Independence Day
2023-09-04 Labor Day
2023-10-09 Columbus Day
2023-11-10 Veterans Day (observed)
2023-11-23 Thanksgiving Day
2023-12-25 Christmas Day
2024-01-01 New Year''s Day
2024-01-15 Birthday of Martin Luther King, Jr.
2024-02-19 Washington''s Birthday
2024-04-16 District of Columbia Emancipation Day
2024-05-27 Memorial Day
2024-06-19 Juneteenth National Independence Day
2024-07-04 Independence Day
2024-09-02 Labor Day
2024-10-14 Columbus Day
2024-11-11 Veterans Day
2024-11-28 Thanksgiving Day
2024-12-25 Christmas Day
2025-01-01 New Year''s Day
2025-01-20 Birthday of Martin Luther King, Jr. and Inauguration Day
2025-02-17 Washington''s Birthday
2025-04-16 District of Columbia Emancipation Day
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
2026-04-16 District of Columbia Emancipation Day
2026-05-25 Memorial Day
2026-06-19 Juneteenth National Independence Day
2026-07-03 Independence Day (observed)
2026-09-07 Labor Day
2026-10-12 Columbus Day
2026-11-11 Veterans Day
2026-11-26 Thanksgiving Day
2026-12-25 Christmas Day
2027-01-01 New Year''s Day
2027-01-18 Birthday of Martin Luther King, Jr.
2027-02-15 Washington''s Birthday
2027-04-16 District of Columbia Emancipation Day
2027-05-31 Memorial Day
2027-06-18 Juneteenth National Independence Day (observed)
2027-07-05 Independence Day (observed)
2027-09-06 Labor Day
2027-10-11 Columbus Day
2027-11-11 Veterans Day
2027-11-25 Thanksgiving Day
2027-12-24 Christmas Day (observed)
2027-12-31 New Year''s Day (observed)
2028-01-17 Birthday of Martin Luther King, Jr.
2028-02-21 Washington''s Birthday
2028-04-17 District of Columbia Emancipation Day (observed)
2028-05-29 Memorial Day
2028-06-19 Juneteenth National Independence Day
2028-07-04 Independence Day
2028-09-04 Labor Day
2028-10-09 Columbus Day
2028-11-10 Veterans Day (observed)
2028-11-23 Thanksgiving Day
2028-12-25 Christmas Day
2029-01-01 New Year''s Day
2029-01-15 Birthday of Martin Luther King, Jr.
2029-02-19 Washington''s Birthday
2029-04-16 District of Columbia Emancipation Day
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
2030-04-16 District of Columbia Emancipation Day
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
2031-04-16 District of Columbia Emancipation Day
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
2032-04-16 District of Columbia Emancipation Day
2032-05-31 Memorial Day
2032-06-18 Juneteenth National Independence Day (observed)
2032-07-05 Independence Day (observed)
2032-09-06 Labor Day
2032-10-11 Columbus Day
2032-11-11 Veterans Day
2032-11-25 Thanksgiving Day
2032-12-24 Christmas Day (observed)
2032-12-31 New Year''s Day (observed)
2033-01-17 Birthday of Martin Luther King, Jr.
2033-01-20 Inauguration Day
2033-02-21 Washington''s Birthday
2033-04-15 District of Columbia Emancipation Day (observed)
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
2034-04-17 District of Columbia Emancipation Day (observed)
2034-05-29 Memorial Day
2034-06-19 Juneteenth National Independence Day
2034-07-04 Independence Day
2034-09-04 Labor Day
2034-10-09 Columbus Day
2034-11-10 Veterans Day (observed)
2034-11-23 Thanksgiving Day
2034-12-25 Christmas Day
2035-01-01 New Year''s Day
2035-01-15 Birthday of Martin Luther King, Jr.
2035-02-19 Washington''s Birthday
2035-04-16 District of Columbia Emancipation Day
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
2036-04-16 District of Columbia Emancipation Day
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
2037-01-20 Inauguration Day
2037-02-16 Washington''s Birthday
2037-04-16 District of Columbia Emancipation Day
2037-05-25 Memorial Day
2037-06-19 Juneteenth National Independence Day
2037-07-03 Independence Day (observed)
2037-09-07 Labor Day
2037-10-12 Columbus Day
2037-11-11 Veterans Day
2037-11-26 Thanksgiving Day
2037-12-25 Christmas Day
2038-01-01 New Year''s Day
2038-01-18 Birthday of Martin Luther King, Jr.
2038-02-15 Washington''s Birthday
2038-04-16 District of Columbia Emancipation Day
2038-05-31 Memorial Day
2038-06-18 Juneteenth National Independence Day (observed)
2038-07-05 Independence Day (observed)
2038-09-06 Labor Day
2038-10-11 Columbus Day
2038-11-11 Veterans Day
2038-11-25 Thanksgiving Day
2038-12-24 Christmas Day (observed)
2038-12-31 New Year''s Day (observed)
2039-01-17 Birthday of Martin Luther King, Jr.
2039-02-21 Washington''s Birthday
2039-04-15 District of Columbia Emancipation Day (observed)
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
2040-04-16 District of Columbia Emancipation Day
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
