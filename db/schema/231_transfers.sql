-- The transfer step: the bank holidays its banking days skip, the transfer set-up's date rule and
-- method, the transfer block of a payroll and of its run type, the transfer check's own columns,
-- and the three procedures that hand the step a payroll's tax, tax-check and workers'
-- compensation amounts.

-- The weekdays the banks are closed (db/taxdata/bank-holidays.txt, which names its source; a test
-- keeps the two the same). Saturdays and Sundays are never banking days and are not listed.
IF OBJECT_ID('dbo.SBankHoliday') IS NULL
CREATE TABLE dbo.SBankHoliday (
    holidayDate datetime NOT NULL PRIMARY KEY,
    name varchar(60) NULL
)
GO
DELETE FROM SBankHoliday
GO
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-01-19', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-02-16', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-05-25', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-09-07', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-10-12', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-11-26', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2015-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-01-18', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-02-15', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-05-30', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-09-05', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-10-10', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-11-24', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2016-12-26', 'Christmas Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-01-02', 'New Year''s Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-01-16', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-02-20', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-05-29', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-09-04', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-10-09', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-11-23', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2017-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-01-15', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-02-19', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-05-28', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-09-03', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-10-08', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-11-12', 'Veterans Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-11-22', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2018-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-01-21', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-02-18', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-05-27', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-09-02', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-10-14', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-11-28', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2019-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-01-20', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-02-17', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-05-25', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-09-07', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-10-12', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-11-26', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2020-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-01-18', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-02-15', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-05-31', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-07-05', 'Independence Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-09-06', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-10-11', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2021-11-25', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-01-17', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-02-21', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-05-30', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-09-05', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-10-10', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-11-24', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2022-12-26', 'Christmas Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-01-02', 'New Year''s Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-01-16', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-02-20', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-05-29', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-09-04', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-10-09', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-11-23', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2023-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-01-15', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-02-19', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-05-27', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-09-02', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-10-14', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-11-28', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2024-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-01-20', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-02-17', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-05-26', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-09-01', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-10-13', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-11-27', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2025-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-01-19', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-02-16', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-05-25', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-09-07', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-10-12', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-11-26', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2026-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-01-18', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-02-15', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-05-31', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-07-05', 'Independence Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-09-06', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-10-11', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2027-11-25', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-01-17', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-02-21', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-05-29', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-09-04', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-10-09', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-11-23', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2028-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-01-15', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-02-19', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-05-28', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-09-03', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-10-08', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-11-12', 'Veterans Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-11-22', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2029-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-01-21', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-02-18', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-05-27', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-09-02', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-10-14', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-11-28', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2030-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-01-20', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-02-17', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-05-26', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-09-01', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-10-13', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-11-27', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2031-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-01-19', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-02-16', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-05-31', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-07-05', 'Independence Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-09-06', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-10-11', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2032-11-25', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-01-17', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-02-21', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-05-30', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-06-20', 'Juneteenth National Independence Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-09-05', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-10-10', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-11-24', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2033-12-26', 'Christmas Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-01-02', 'New Year''s Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-01-16', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-02-20', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-05-29', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-09-04', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-10-09', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-11-23', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2034-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-01-15', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-02-19', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-05-28', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-09-03', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-10-08', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-11-12', 'Veterans Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-11-22', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2035-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-01-21', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-02-18', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-05-26', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-09-01', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-10-13', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-11-27', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2036-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-01-19', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-02-16', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-05-25', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-09-07', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-10-12', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-11-26', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2037-12-25', 'Christmas Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-01-01', 'New Year''s Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-01-18', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-02-15', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-05-31', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-07-05', 'Independence Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-09-06', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-10-11', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2038-11-25', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-01-17', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-02-21', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-05-30', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-06-20', 'Juneteenth National Independence Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-09-05', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-10-10', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-11-11', 'Veterans Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-11-24', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2039-12-26', 'Christmas Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-01-02', 'New Year''s Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-01-16', 'Birthday of Martin Luther King, Jr.')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-02-20', 'Washington''s Birthday')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-05-28', 'Memorial Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-06-19', 'Juneteenth National Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-07-04', 'Independence Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-09-03', 'Labor Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-10-08', 'Columbus Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-11-12', 'Veterans Day (observed)')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-11-22', 'Thanksgiving Day')
INSERT INTO SBankHoliday (holidayDate, name) VALUES ('2040-12-25', 'Christmas Day')
GO

-- Transfer set-ups: the date rule ("Due-2": two banking days before the due date, "+1": one
-- banking day after the date, "Due": the due date itself; the date is then moved back past days
-- the banks are closed), the method ("ACH", "None" for no transfer check, anything else a printed
-- check), and the override flag and method the agency transfers read.
BEGIN TRY
    ALTER TABLE dbo.CTransfer ADD dateRule varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CTransfer ADD method varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CTransfer ADD overrideFlag int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CTransfer ADD overrideMethod varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO

-- A payroll whose money the bureau does not move (1: blocked); a run type with overridesBlocks
-- set decides with its own flag instead.
BEGIN TRY
    ALTER TABLE dbo.CCalendar ADD transfersBlocked int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.SPayrollRunType ADD transfersBlocked int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO

-- Transfer checks (checkType 'Transfer', code the transfer's kind, status 'P' printed or 'Z' sent
-- by ACH, bankAccount the paying account): the payee's city, state and zip, the ACH and check
-- shares of the amount, the account an ACH credit goes to, the method, the memo and a note.
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD payeeCity varchar(40) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD payeeState varchar(2) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD payeeZip varchar(10) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD achAmount money NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD checkAmount money NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD achAccountId varchar(36) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD paymentMethod varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD memo varchar(1000) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD note varchar(200) NULL
END TRY
BEGIN CATCH
END CATCH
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
