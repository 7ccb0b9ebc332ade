-- Numbers the paychecks of calendar entry @calendarId that have no number of the series yet, in
-- the order @sortOrder gives (column expressions over einfo and EPayHist), continuing each
-- company's series. Checks: paychecks with net pay to print (net > 0); vouchers: paychecks with
-- nothing to print (net = 0, everything deposited); documents: every paycheck. Voided paychecks
-- are never numbered.
-- The numbering of a series is one transaction from the choice of the unnumbered paychecks to the
-- last number: a second numbering of the payroll that runs at the same time waits for the first,
-- then finds the paychecks numbered and numbers none.
-- The order is column names only (letters, digits, "_", ".", "," and blanks, which also spell
-- ASC and DESC), since it becomes part of the statement that lists the paychecks.
-- This is the procedure's one definition (the steps' procedures of 201_payroll_run.sql call it);
-- it is dropped first, so the file can run again on an older database.
IF OBJECT_ID('dbo.KVT_AssignNumberSeries') IS NOT NULL DROP PROCEDURE dbo.KVT_AssignNumberSeries
GO

CREATE PROCEDURE dbo.KVT_AssignNumberSeries
    @calendarId varchar(40),
    @sortOrder varchar(1000),
    @series varchar(10)
AS
BEGIN
    IF @sortOrder LIKE '%[^A-Za-z0-9_., ]%'
    BEGIN
        RAISERROR('The check number sort order may hold only column names, commas, ASC and DESC.', 16, 1)
        RETURN
    END
    DECLARE @column varchar(30)
    DECLARE @condition varchar(100)
    SET @column = CASE @series WHEN 'check' THEN 'checkNumber' WHEN 'voucher' THEN 'voucherNumber' ELSE 'documentNumber' END
    SET @condition = CASE @series WHEN 'check' THEN ' AND EPayHist.net > 0' WHEN 'voucher' THEN ' AND ISNULL(EPayHist.net, 0) = 0' ELSE '' END
    BEGIN TRAN
    -- The series of the payroll's companies are locked before the paychecks are listed: a second
    -- numbering of the same series waits here until the first commits, and then lists only what
    -- the first left unnumbered. (A database file's transaction holds its write lock from BEGIN;
    -- a server's takes row locks as it writes, so the lock is taken by a write of its own.) A
    -- series row the other numbering made meanwhile is one that is there.
    BEGIN TRY
        INSERT INTO KVTNumberSeries (co, series, lastNumber)
            SELECT DISTINCT h.co, @series, 0 FROM EPayHist h
            WHERE h.CALENDARID = @calendarId
              AND NOT EXISTS (SELECT 1 FROM KVTNumberSeries s WHERE s.co = h.co AND s.series = @series)
    END TRY
    BEGIN CATCH
        IF ERROR_NUMBER() <> 2627 THROW
    END CATCH
    UPDATE KVTNumberSeries SET lastNumber = lastNumber
    WHERE series = @series AND co IN (SELECT h.co FROM EPayHist h WHERE h.CALENDARID = @calendarId)
    -- The order comes as text, so the paychecks are listed by a statement built around it.
    IF OBJECT_ID('tempdb..#numbering') IS NOT NULL DROP TABLE #numbering
    CREATE TABLE #numbering (seq int, TRANS varchar(40), co varchar(10))
    DECLARE @sql varchar(4000)
    SET @sql = 'INSERT INTO #numbering (seq, TRANS, co) SELECT ROW_NUMBER() OVER (ORDER BY ' + @sortOrder
        + '), CONVERT(varchar(40), EPayHist.TRANS), EPayHist.co'
        + ' FROM EPayHist INNER JOIN EInfo einfo ON einfo.co = EPayHist.co AND einfo.id = EPayHist.id'
        + ' WHERE EPayHist.CALENDARID = ''' + REPLACE(@calendarId, '''', '''''') + ''''
        + ' AND EPayHist.IsVoid = 0 AND ISNULL(CONVERT(varchar(20), EPayHist.' + @column + '), '''') = '''''
        + @condition
    EXEC (@sql)

    INSERT INTO KVTNumberSeries (co, series, lastNumber)
        SELECT DISTINCT o.co, @series, 0 FROM #numbering o
        WHERE NOT EXISTS (SELECT 1 FROM KVTNumberSeries s WHERE s.co = o.co AND s.series = @series)
    -- Each listed paycheck takes its company's next number in the listed order: the series' last
    -- number and the paycheck's place among its company's listed ones, all at once (a statement a
    -- paycheck took a second at 10,000 employees). A paycheck listed twice keeps the later number.
    DECLARE @numbers TABLE (TRANS varchar(40) PRIMARY KEY, number int)
    INSERT INTO @numbers (TRANS, number)
        SELECT n.TRANS, MAX(n.number)
        FROM (SELECT o.TRANS, s.lastNumber + ROW_NUMBER() OVER (PARTITION BY o.co ORDER BY o.seq) AS number
              FROM #numbering o
              INNER JOIN KVTNumberSeries s ON s.co = o.co AND s.series = @series) n
        GROUP BY n.TRANS
    IF @series = 'check'
        UPDATE h SET checkNumber = CONVERT(varchar(20), n.number)
        FROM EPayHist h INNER JOIN @numbers n ON n.TRANS = h.TRANS WHERE h.CALENDARID = @calendarId
    ELSE IF @series = 'voucher'
        UPDATE h SET voucherNumber = CONVERT(varchar(20), n.number)
        FROM EPayHist h INNER JOIN @numbers n ON n.TRANS = h.TRANS WHERE h.CALENDARID = @calendarId
    ELSE
        UPDATE h SET documentNumber = CONVERT(varchar(20), n.number)
        FROM EPayHist h INNER JOIN @numbers n ON n.TRANS = h.TRANS WHERE h.CALENDARID = @calendarId
    UPDATE KVTNumberSeries SET lastNumber = lastNumber + (SELECT COUNT(*) FROM #numbering o WHERE o.co = KVTNumberSeries.co)
    WHERE series = @series AND co IN (SELECT o.co FROM #numbering o)
    COMMIT TRAN
    DROP TABLE #numbering
END
GO
