-- Brings an older database up to date: the columns that db/schema/241_accrual_engine.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- What the accrual engine reads of a company's accrual code beside its chart:
-- when and on what a per-check accrual accrues (accrualDateBasis "PeriodEnd", "PeriodBegin" or
-- the check date; hoursCode, the pay code whose hours earn it; maximumHours and minimumHours of
-- one paycheck, 0 for none; perHourWorked 1: by the hours worked, else a fixed amount a check),
-- when the balance is cleared (clearOn "Anniv", "Cal", "Cal Y/E", a month/day, or empty for
-- never; anniversaryOffsetDays), where a cleared balance goes (rollIntoCode, and the hours above
-- the carry-over maximum to excessCode, at most maxExcessTransfer hours, 0 for no cap), the
-- banks a roll-over fills (usageOrder "Available" or "Bank"; maxBank hours; bankMode
-- "RECALCHOURS"), whether dollars are hours at the base rate (valueAtBaseRate 1) and whether a
-- frequency accrual needs a paycheck in the payroll (accrueOnlyWhenPaid 1).
BEGIN TRY ALTER TABLE dbo.CAccr ADD accrualDateBasis varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD hoursCode varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD maximumHours float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD minimumHours float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD perHourWorked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD clearOn varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD anniversaryOffsetDays int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD rollIntoCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD excessCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD maxExcessTransfer float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD usageOrder varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD maxBank float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD bankMode varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD valueAtBaseRate int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CAccr ADD accrueOnlyWhenPaid int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
