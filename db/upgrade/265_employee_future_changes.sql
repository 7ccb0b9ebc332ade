-- Brings an older database up to date: the columns that db/schema/265_employee_future_changes.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The position fields of a future-dated change (the employee's fields of the same names).
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD startDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD endDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD empStatus varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD empType varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD payGroup varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD cc1 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD cc2 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD cc3 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD cc4 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD cc5 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD wcc varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD defaultHours float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD payFrequency varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD autoPay varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD jobCode varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD positionCode varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD title varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD eeoClass varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD flsaOTExempt int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD workPhone varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD workPhoneExt varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD mailStop varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD seasonal int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD supervisorID varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user1 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user2 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user3 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user4 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user5 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user6 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user7 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD user8 varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD miscCheck1 int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD miscCheck2 int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD miscCheck3 int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD miscCheck4 int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD miscCheck5 int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD departmentChangeReason varchar(255) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD socCode varchar(50) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD hireDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD termDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD rateCode varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD salary float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD rate float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD ratePer varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD lastDayWorked datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD termReason varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD rateChangeReason varchar(255) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD requestDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD lastChange datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EmployeePositionHistory ADD lastChangeUser varchar(64) NULL END TRY BEGIN CATCH END CATCH

-- The captions of the miscellaneous checks (1-5) and user fields (1-8); empty: not in use.
BEGIN TRY ALTER TABLE dbo.Company ADD miscCheckText1 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD miscCheckText2 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD miscCheckText3 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD miscCheckText4 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD miscCheckText5 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText1 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText2 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText3 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText4 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText5 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText6 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText7 varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.Company ADD userFieldText8 varchar(30) NULL END TRY BEGIN CATCH END CATCH
