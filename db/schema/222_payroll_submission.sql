-- What the submission of a payroll reads: the company's holds, date rules, status and start
-- delays; the calendar entry's hold and note; the run types' submission flags; the company's hold
-- notifications and the users' mail addresses they go to; the installation's site settings and
-- synchronisation servers; and the procedure that moves a payroll's unfinished batches on to the
-- company's next payroll.
--
-- Every added column is guarded, so that another file adding the same column leaves this one
-- whole.

-- A company's notifications. kind "Hold": written to the log of a refused submission when its
-- holdType ("Billing", "Tax", "Operations", "CSR", "Admin") is on, or, for any other holdType,
-- when calendarId names the refused entry and that entry is on hold; a notification with a
-- recipient (a user's name) also mails mailBody to the user.
IF OBJECT_ID('dbo.CNotification') IS NULL
CREATE TABLE dbo.CNotification (
    co varchar(10) NOT NULL,
    notificationId varchar(36) NOT NULL,
    kind varchar(20) NOT NULL DEFAULT 'Hold',
    holdType varchar(20) NULL,
    logText varchar(1000) NULL,
    mailBody varchar(4000) NULL,
    recipient varchar(64) NULL,
    calendarId varchar(36) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, notificationId)
)
GO

-- The installation's site settings: processingSite 1 when payrolls are calculated here, any
-- other value when they are sent upstream to be calculated.
IF OBJECT_ID('dbo.SSiteSettings') IS NULL
CREATE TABLE dbo.SSiteSettings (
    siteName varchar(40) NOT NULL PRIMARY KEY,
    processingSite int NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
IF NOT EXISTS (SELECT 1 FROM SSiteSettings)
    INSERT INTO SSiteSettings (siteName, processingSite) VALUES ('Local', 1)
GO

-- The servers this installation synchronises with; upstream 1 marks the one payrolls are sent to.
IF OBJECT_ID('dbo.SSyncServer') IS NULL
CREATE TABLE dbo.SSyncServer (
    serverName varchar(64) NOT NULL PRIMARY KEY,
    address varchar(260) NULL,
    upstream int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- Moves the batches of a submitted payroll that are not closed yet ("Open", "Scheduled" or no
-- state) on to the company's next payroll of the same pay frequency that is not under way
-- ("Scheduled" or "Open"), with their pay entries, which take the next payroll's check date and
-- period: a batch the next payroll already has takes the pay entries, any other batch moves
-- whole and takes the next payroll's dates. The
-- pre-calculated paychecks of the moved pay entries are dropped: they were figured for the old
-- check date. All in one transaction; a payroll with no later entry to take its batches is an
-- error and nothing moves.
CREATE PROCEDURE dbo.KVT_SubmitPayroll_MoveBatchesForward @calendarId varchar(36)
AS
DECLARE @co varchar(10), @frequency varchar(10), @checkDate datetime, @next varchar(36)
DECLARE @begin datetime, @end datetime, @nextCheck datetime
SELECT @co = co, @frequency = payFrequency, @checkDate = checkDate FROM CCalendar WHERE calendarId = @calendarId
IF @co IS NULL
BEGIN
    RAISERROR('Calendar entry %s not found: no batch was moved.', 16, 1, @calendarId)
    RETURN
END
IF NOT EXISTS (SELECT 1 FROM CCalendarDetail WHERE calendarId = @calendarId
               AND ISNULL(status, '') IN ('Open', 'Scheduled', ''))
BEGIN
    RETURN
END
SELECT TOP 1 @next = calendarId, @begin = periodBegin, @end = periodEnd, @nextCheck = checkDate
FROM CCalendar
WHERE co = @co AND ISNULL(payFrequency, '') = ISNULL(@frequency, '') AND checkDate > @checkDate
  AND status IN ('Scheduled', 'Open')
ORDER BY checkDate, calendarId
IF @next IS NULL
BEGIN
    RAISERROR('No later payroll of calendar entry %s can take its open batches: no batch was moved.', 16, 1,
              @calendarId)
    RETURN
END
BEGIN TRY
    BEGIN TRAN
    DELETE FROM EPayPrecalc
    WHERE calendarId = @calendarId
      AND batch IN (SELECT batch FROM CCalendarDetail WHERE calendarId = @calendarId
                    AND ISNULL(status, '') IN ('Open', 'Scheduled', ''))
    UPDATE EPayEntry SET calendarId = @next, checkDate = @nextCheck, periodBegin = @begin, periodEnd = @end
    WHERE calendarId = @calendarId
      AND batch IN (SELECT batch FROM CCalendarDetail WHERE calendarId = @calendarId
                    AND ISNULL(status, '') IN ('Open', 'Scheduled', ''))
    UPDATE CCalendarDetail SET calendarId = @next, periodBegin = @begin, periodEnd = @end, checkDate = @nextCheck
    WHERE calendarId = @calendarId AND ISNULL(status, '') IN ('Open', 'Scheduled', '')
      AND batch NOT IN (SELECT batch FROM CCalendarDetail WHERE calendarId = @next)
    DELETE FROM CCalendarDetail
    WHERE calendarId = @calendarId AND ISNULL(status, '') IN ('Open', 'Scheduled', '')
    COMMIT TRAN
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRAN
    THROW
END CATCH
GO
