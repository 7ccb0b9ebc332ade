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
    -- A paycheck without a number of the series: no check number, or one of blanks; no voucher or
    -- document number. (Tested on the columns as stored: a conversion a paycheck cost more than the
    -- rest of the test.)
    DECLARE @unnumbered varchar(100)
    DECLARE @condition varchar(100)
    SET @unnumbered = CASE @series WHEN 'check' THEN 'ISNULL(EPayHist.checkNumber, '''') = '''''
        WHEN 'voucher' THEN 'EPayHist.voucherNumber IS NULL' ELSE 'EPayHist.documentNumber IS NULL' END
    SET @condition = CASE @series WHEN 'check' THEN ' AND EPayHist.net > 0' WHEN 'voucher' THEN ' AND ISNULL(EPayHist.net, 0) = 0' ELSE '' END
    BEGIN TRAN
    -- The payroll's companies are read once; their series rows are made where missing and locked
    -- by key before the paychecks are listed: a second numbering of the same series waits here
    -- until the first commits, and then lists only what the first left unnumbered. (A database
    -- file's transaction holds its write lock from BEGIN; a server's takes row locks as it writes,
    -- so the lock is taken by a write of its own.) A series row the other numbering made
    -- meanwhile is one that is there.
    DECLARE @companies TABLE (co varchar(10) PRIMARY KEY)
    INSERT INTO @companies (co) SELECT DISTINCT h.co FROM EPayHist h WHERE h.CALENDARID = @calendarId
    BEGIN TRY
        INSERT INTO KVTNumberSeries (co, series, lastNumber)
            SELECT c.co, @series, 0 FROM @companies c
            WHERE NOT EXISTS (SELECT 1 FROM KVTNumberSeries s WHERE s.co = c.co AND s.series = @series)
    END TRY
    BEGIN CATCH
        IF ERROR_NUMBER() <> 2627 THROW
    END CATCH
    UPDATE KVTNumberSeries SET lastNumber = lastNumber
    WHERE series = @series AND co IN (SELECT c.co FROM @companies c)
    -- The order comes as text, so the paychecks are listed by a statement built around it. The
    -- listed paychecks are kept in the listed order, each at its place (seq), from one sort: by
    -- the order alone when the payroll is one company's, else by the company and the order, so a
    -- company's paychecks are listed one after another. A listed paycheck takes its company's last
    -- number plus its place among the company's listed. (Numbering the sorted list with a window
    -- function cost half as much again as the sort itself.)
    DECLARE @listing varchar(4000)
    SET @listing = 'INSERT INTO #numbering (TRANS, co) SELECT EPayHist.TRANS, EPayHist.co'
        + ' FROM EPayHist INNER JOIN EInfo einfo ON einfo.co = EPayHist.co AND einfo.id = EPayHist.id'
        + ' WHERE EPayHist.CALENDARID = ''' + REPLACE(@calendarId, '''', '''''') + ''''
        + ' AND EPayHist.IsVoid = 0 AND ' + @unnumbered
        + @condition
        + ' ORDER BY ' + CASE WHEN (SELECT COUNT(*) FROM @companies) = 1 THEN '' ELSE 'EPayHist.co, ' END + @sortOrder
    IF OBJECT_ID('tempdb..#numbering') IS NOT NULL DROP TABLE #numbering
    CREATE TABLE #numbering (seq int IDENTITY(1,1) NOT NULL PRIMARY KEY, TRANS uniqueidentifier, co varchar(10))
    EXEC (@listing)
    -- Each company's offset (its last number less its first place, plus one) and count of places:
    -- a paycheck's number is its place plus the offset, and the series moves on by the count.
    DECLARE @listed TABLE (co varchar(10) PRIMARY KEY, offset int, places int)
    IF (SELECT COUNT(*) FROM @companies) = 1
        INSERT INTO @listed (co, offset, places)
        SELECT s.co, s.lastNumber + 1 - (SELECT MIN(n.seq) FROM #numbering n), (SELECT COUNT(*) FROM #numbering n)
        FROM KVTNumberSeries s
        WHERE s.series = @series AND s.co = (SELECT c.co FROM @companies c)
          AND EXISTS (SELECT 1 FROM #numbering n)
    ELSE
        INSERT INTO @listed (co, offset, places)
        SELECT n.co, MAX(s.lastNumber) + 1 - MIN(n.seq), COUNT(*)
        FROM #numbering n INNER JOIN KVTNumberSeries s ON s.co = n.co AND s.series = @series
        GROUP BY n.co
    -- A paycheck whose employee has two rows is listed twice: it keeps the later number, and the
    -- series counts both places. Only then are its earlier places dropped; the employees' index
    -- tells whether any employee of the companies has two rows.
    IF EXISTS (SELECT 1 FROM EInfo e WHERE e.co IN (SELECT c.co FROM @companies c) GROUP BY e.co, e.id HAVING COUNT(*) > 1)
        DELETE FROM #numbering
        WHERE EXISTS (SELECT 1 FROM #numbering l WHERE l.TRANS = #numbering.TRANS AND l.seq > #numbering.seq)
    -- One write a paycheck, by its key; one company's offset is taken once.
    DECLARE @offset int
    IF (SELECT COUNT(*) FROM @listed) = 1
    BEGIN
        SELECT @offset = o.offset FROM @listed o
        IF @series = 'check'
            UPDATE h SET checkNumber = CONVERT(varchar(20), n.seq + @offset)
            FROM EPayHist h INNER JOIN #numbering n ON n.TRANS = h.TRANS
        ELSE IF @series = 'voucher'
            UPDATE h SET voucherNumber = n.seq + @offset
            FROM EPayHist h INNER JOIN #numbering n ON n.TRANS = h.TRANS
        ELSE
            UPDATE h SET documentNumber = n.seq + @offset
            FROM EPayHist h INNER JOIN #numbering n ON n.TRANS = h.TRANS
    END
    ELSE IF @series = 'check'
        UPDATE h SET checkNumber = CONVERT(varchar(20), n.seq + o.offset)
        FROM EPayHist h INNER JOIN #numbering n ON n.TRANS = h.TRANS INNER JOIN @listed o ON o.co = n.co
    ELSE IF @series = 'voucher'
        UPDATE h SET voucherNumber = n.seq + o.offset
        FROM EPayHist h INNER JOIN #numbering n ON n.TRANS = h.TRANS INNER JOIN @listed o ON o.co = n.co
    ELSE
        UPDATE h SET documentNumber = n.seq + o.offset
        FROM EPayHist h INNER JOIN #numbering n ON n.TRANS = h.TRANS INNER JOIN @listed o ON o.co = n.co
    UPDATE KVTNumberSeries SET lastNumber = lastNumber + (SELECT o.places FROM @listed o WHERE o.co = KVTNumberSeries.co)
    WHERE series = @series AND co IN (SELECT o.co FROM @listed o)
    COMMIT TRAN
    DROP TABLE #numbering
END
GO
