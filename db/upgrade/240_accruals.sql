-- Brings an older database up to date: the columns that db/schema/240_accruals.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- A posting: its date, process number and check sequence, its transaction type ("1U", "2C",
-- "2R", "3T", "4U", "5E", "6E", "7A"), the hours and dollars it moved and the balances after it.
-- The table exists since the payroll deletion step (co, id, bcode, process, Trans, hours).
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD date datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD newBalance float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD TransType varchar(2) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD newBalanceHours float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD amount float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD newBalanceAmount float NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD checkSequence int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EAccrHist ADD referenceDate datetime NULL END TRY BEGIN CATCH END CATCH
-- An accrual code's probation: probationPeriod days or hours by probationBasis ("Days",
-- "HoursWorked", "HrsWorkedLifeTime", "LOS", empty for days from the length-of-service date, or
-- a basis the accrual extension decides); maxOnBalance: the employee's maximum caps the balance
-- rather than the total.
BEGIN TRY ALTER TABLE dbo.CAccr ADD probationPeriod int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD probationBasis varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD maxOnBalance int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- A chart line accrues accrualRate per perHours hours worked (per pay period when perHours is
-- 0), up to maxAccrued accrued hours (0: no cap).
BEGIN TRY ALTER TABLE dbo.CAccrChart ADD perHours float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccrChart ADD maxAccrued float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The period a frequency code follows for accruals ("M", "Q1".."Q3", "SA1".."SA6",
-- "A01".."A12") and whether a missed period is made up on the next check.
BEGIN TRY ALTER TABLE dbo.CFrequencyCode ADD baseFrequency varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CFrequencyCode ADD allowMakeup int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The option naming the start date of a new employee accrual ("HIRE DATE", "CHECK DATE",
-- "ENTERED DATE", ...; empty for the check date).
BEGIN TRY ALTER TABLE dbo.Company ADD rateOptionsStartDateField varchar(30) NULL END TRY BEGIN CATCH END CATCH
