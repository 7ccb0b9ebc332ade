-- The database side of the payroll run's steps: numbering of checks, vouchers and documents, the
-- general ledger of a payroll, workers' compensation figures, codes marked as used in history,
-- and the employees who receive pay-stub notifications.

-- The last number of each series of a company (the paychecks' own voucher and document number
-- columns are the paycheck tables').
CREATE TABLE dbo.KVTNumberSeries (
    co varchar(10) NOT NULL,
    series varchar(10) NOT NULL,
    lastNumber int NOT NULL DEFAULT 0,
    PRIMARY KEY (co, series)
)
GO

-- The numbering of one series, dbo.KVT_AssignNumberSeries, is made by 206_check_numbering.sql
-- (dropped and made again there, so it can be run on an older database); the three steps' procedures
-- below call it by name when they run.
CREATE PROCEDURE dbo.KVT_AssignChkNbrs @calendarId varchar(40), @sortOrder varchar(1000)
AS
    EXEC KVT_AssignNumberSeries @calendarId, @sortOrder, 'check'
GO

CREATE PROCEDURE dbo.KVT_AssignVoucherNbrs @calendarId varchar(40), @sortOrder varchar(1000)
AS
    EXEC KVT_AssignNumberSeries @calendarId, @sortOrder, 'voucher'
GO

CREATE PROCEDURE dbo.KVT_AssignDocNbrs @calendarId varchar(40), @sortOrder varchar(1000)
AS
    EXEC KVT_AssignNumberSeries @calendarId, @sortOrder, 'document'
GO

-- The general-ledger entries of a payroll: for each code of the payroll's paychecks the total of
-- its lines, earnings as debits, deductions and taxes as credits, and the net pay as a credit of
-- cash, so that every payroll's entries balance. Running it again replaces the payroll's entries.
CREATE TABLE dbo.CJEntries (
    co varchar(10) NOT NULL,
    calendarId varchar(40) NOT NULL,
    checkDate datetime NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    account varchar(30) NULL,
    debit money NOT NULL DEFAULT 0,
    credit money NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
CREATE INDEX IX_CJEntries_calendarId ON dbo.CJEntries (calendarId)
GO

-- The procedure that writes them, dbo.KVT_CalcGL, is made by 246_payroll_line_groupings.sql (dropped
-- and made again there, so it can be run on an older database).

-- The workers' compensation figures of one class and state of a payroll: one row per paycheck
-- (and, with @allocationFlag 1, per cost-centre and job of its labor distribution) of the wages of
-- the payroll's earning lines with that class. The premium is the wages times the rate per 100 of
-- wages times the six factors; with @calcPremium '0' the premium is charged through the rate's
-- premium code instead and is not computed here. Running it again replaces the payroll's rows of
-- that class and state.
CREATE PROCEDURE dbo.KVT_CalcAndGenWorkersComp
    @calendarId varchar(40), @wcc varchar(10), @state varchar(2),
    @rate float, @expRate float, @rate3 float, @rate4 float, @rate5 float, @rate6 float, @rate7 float,
    @allocationFlag int, @calcPremium int
AS
BEGIN
    DECLARE @factor float
    SET @factor = @expRate * @rate3 * @rate4 * @rate5 * @rate6 * @rate7
    BEGIN TRAN
    DELETE FROM EWorkComp WHERE calendarId = @calendarId AND wcc = @wcc AND ISNULL(state, '') = ISNULL(@state, '')
    INSERT INTO EWorkComp (Trans, CO, calendarId, wcc, state, cc1, cc2, cc3, cc4, cc5, jobCode,
                           totalHours, totalWages, subjectHours, subjectWages, rate, expRate,
                           rate3, rate4, rate5, rate6, rate7, premiumAmount, adjustedAmount)
        SELECT CONVERT(varchar(40), l.Trans), MAX(l.CO), @calendarId, @wcc, @state,
               CASE WHEN @allocationFlag = 1 THEN l.cc1 ELSE NULL END,
               CASE WHEN @allocationFlag = 1 THEN l.cc2 ELSE NULL END,
               CASE WHEN @allocationFlag = 1 THEN l.cc3 ELSE NULL END,
               CASE WHEN @allocationFlag = 1 THEN l.cc4 ELSE NULL END,
               CASE WHEN @allocationFlag = 1 THEN l.cc5 ELSE NULL END,
               CASE WHEN @allocationFlag = 1 THEN l.jobCode ELSE NULL END,
               SUM(l.hours), ROUND(SUM(l.amount), 2), SUM(l.hours), ROUND(SUM(l.amount), 2),
               @rate, @expRate, @rate3, @rate4, @rate5, @rate6, @rate7,
               CASE WHEN @calcPremium = 1 THEN ROUND(ROUND(SUM(l.amount), 2) * @rate / 100, 2) ELSE 0 END,
               CASE WHEN @calcPremium = 1 THEN ROUND(ROUND(SUM(l.amount), 2) * @rate / 100 * @factor, 2) ELSE 0 END
        FROM ELaborDist l
        WHERE l.calendarId = @calendarId AND l.det = 'E' AND l.wcc = @wcc
        GROUP BY l.Trans,
                 CASE WHEN @allocationFlag = 1 THEN l.cc1 ELSE NULL END,
                 CASE WHEN @allocationFlag = 1 THEN l.cc2 ELSE NULL END,
                 CASE WHEN @allocationFlag = 1 THEN l.cc3 ELSE NULL END,
                 CASE WHEN @allocationFlag = 1 THEN l.cc4 ELSE NULL END,
                 CASE WHEN @allocationFlag = 1 THEN l.cc5 ELSE NULL END,
                 CASE WHEN @allocationFlag = 1 THEN l.jobCode ELSE NULL END
    COMMIT TRAN
END
GO

-- The company's codes that some history line uses are marked used by DunMarsh_CDed_InHistory and
-- DunMarsh_CEarn_InHistory, made by 262_codes_in_history.sql with the lines' index they ask.

-- The employees with a paycheck in the payroll who chose pay-stub notifications (as of @asOf,
-- the day the notifications are sent).
CREATE FUNCTION dbo.DunMarsh_fnEmployeesReceivingPayStubNotifications (@calendarId varchar(40), @asOf datetime)
RETURNS TABLE
AS
RETURN (
    SELECT e.guidfield
    FROM EInfo e
    WHERE EXISTS (SELECT 1 FROM EPayHist h
                  WHERE h.co = e.co AND h.id = e.id AND h.CALENDARID = @calendarId AND h.IsVoid = 0)
      AND EXISTS (SELECT 1 FROM EmployeeKioskElectionSettings k
                  WHERE k.co = e.co AND k.ID = e.id AND k.paystubNotification = 1)
)
GO
