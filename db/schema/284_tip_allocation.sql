-- Tip allocation of a payroll: when the tips the tipped employees reported fall short of the
-- allocation rate times the gross receipts, the shortfall is allocated among them as memo lines
-- of an earning code of type "MemoTipAlloc" on their checks (reported as allocated tips, never
-- paid or taxed).
--
-- KVT_TipAllocation @calendarId, @rate, @method, @recalcVoids answers through its return value:
--   0 done; 1 no tipped employee has a standing check in the payroll; 2 no hours worked (hours
--   method); 3 the rate is zero or less; 4 a check without a trans number; 5 the company takes no
--   "TipAllocation" service (CService) on the check date; 6 no gross receipts; 7 the reported tips
--   cover the whole of rate times receipts (nothing to allocate); 8 the company has no earning
--   code of type "MemoTipAlloc".
--
-- The figures of one payroll, per tipped employee (EInfo.tipped not empty) over the standing
-- checks (neither a void nor voided): gross receipts, the lines of earning codes of type
-- "MemoGrsRecpt"; reported tips, the lines of type "Tips"; hours, the hours of earning codes
-- that count as hours worked. The shortfall is rate x receipts - tips, to the cent.
--   @method 1 (gross receipts): an employee's share is rate x own receipts - own tips;
--   otherwise (hours worked): rate x receipts x own hours / all hours - own tips.
-- Only positive shares take part; each employee's allocation is the shortfall times its share of
-- the positive shares, rounded to the cent; the cents left over by rounding go to the largest
-- share, so the allocations add up to the shortfall exactly.
--
-- Each line is stamped with the process number of the payroll that wrote it (agencyProcess) and
-- has its labor row; when the check was already counted into EYtd, its amount is added there.
-- Run again, the payroll's own lines are taken back first, so the result is the same.
-- @recalcVoids 1: the earlier payrolls whose checks this payroll voided are allocated again over
-- their standing checks; what changed is written as lines stamped with this payroll's process,
-- which the deletion of this payroll takes back.

IF OBJECT_ID('dbo.KVT_TipAllocation_Payroll') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TipAllocation_Payroll
GO
-- One payroll's allocation, lines stamped @stamp. Answers the codes above.
CREATE PROCEDURE dbo.KVT_TipAllocation_Payroll @calendarId varchar(40), @rate float, @method int, @stamp int
AS
BEGIN
    DECLARE @co varchar(10), @checkDate datetime, @memo varchar(10)
    SELECT @co = co, @checkDate = checkDate FROM CCalendar WHERE calendarId = @calendarId
    IF @co IS NULL RETURN 1
    IF NOT EXISTS (SELECT * FROM CService WHERE co = @co AND serviceCode = 'TipAllocation'
                   AND startDate <= ISNULL(@checkDate, startDate)
                   AND (endDate IS NULL OR endDate >= ISNULL(@checkDate, endDate)))
        RETURN 5
    IF ISNULL(@rate, 0) <= 0 RETURN 3
    SELECT TOP 1 @memo = ecode FROM CEarn WHERE co = @co AND earnType = 'MemoTipAlloc' ORDER BY ecode
    IF @memo IS NULL RETURN 8

    -- The standing checks of tipped employees: the first check of each employee takes its line.
    DECLARE @checks TABLE (trans varchar(40), id varchar(10), inytd int, checkDate datetime)
    INSERT INTO @checks (trans, id, inytd, checkDate)
    SELECT CAST(h.TRANS AS varchar(40)), h.id, h.inytd, h.checkDate
    FROM EPayHist h
    INNER JOIN EInfo e ON e.co = h.co AND e.id = h.id
    WHERE h.co = @co AND h.CALENDARID = @calendarId AND h.IsVoid = 0
      AND ISNULL(e.tipped, '') <> ''
      AND NOT EXISTS (SELECT * FROM EPayHist v WHERE v.VOIDEDTRANS = CAST(h.TRANS AS varchar(40)) AND v.IsVoid = 1)
    IF NOT EXISTS (SELECT * FROM @checks) RETURN 1
    IF EXISTS (SELECT * FROM @checks WHERE ISNULL(trans, '') = '') RETURN 4

    BEGIN TRAN
    -- This stamp's earlier lines on the payroll go, with their labor rows and to-date amounts.
    DECLARE @gone TABLE (trans varchar(40), subTrans int, amount money, inytd int, id varchar(10), checkDate datetime)
    INSERT INTO @gone (trans, subTrans, amount, inytd, id, checkDate)
    SELECT d.TRANS, d.subTrans, d.amount, c.inytd, c.id, c.checkDate
    FROM EPayHistDetail d INNER JOIN @checks c ON c.trans = d.TRANS
    WHERE d.det = 'E' AND d.detCode = @memo AND d.agencyProcess = @stamp
    DELETE FROM ELaborDist
    WHERE det = 'E' AND detCode = @memo AND calendarId = @calendarId
      AND EXISTS (SELECT * FROM @gone g WHERE g.trans = ELaborDist.Trans AND g.amount = ELaborDist.amount)
    DELETE FROM EPayHistDetail
    WHERE EXISTS (SELECT * FROM @gone g WHERE g.trans = EPayHistDetail.TRANS AND g.subTrans = EPayHistDetail.subTrans)
      AND det = 'E' AND detCode = @memo AND agencyProcess = @stamp

    -- Each employee's figures and the allocation already on the payroll from other stamps.
    DECLARE @emp TABLE (id varchar(10), trans varchar(40), receipts money, tips money, hours float,
                        existing money, share float, target money, inytd int, checkDate datetime)
    INSERT INTO @emp (id, trans, receipts, tips, hours, existing, share, target, inytd, checkDate)
    SELECT c.id, MIN(c.trans),
           ISNULL(SUM(CASE WHEN ce.earnType = 'MemoGrsRecpt' THEN d.amount ELSE 0 END), 0),
           ISNULL(SUM(CASE WHEN ce.earnType = 'Tips' THEN d.amount ELSE 0 END), 0),
           ISNULL(SUM(CASE WHEN ce.hoursWorked = 1 AND ce.earnType NOT IN ('MemoGrsRecpt', 'Tips', 'MemoTipAlloc')
                           THEN ISNULL(d.hours, 0) ELSE 0 END), 0),
           ISNULL(SUM(CASE WHEN d.detCode = @memo THEN d.amount ELSE 0 END), 0),
           0, 0, MIN(c.inytd), MIN(c.checkDate)
    FROM @checks c
    LEFT JOIN EPayHistDetail d ON d.TRANS = c.trans AND d.det = 'E'
    LEFT JOIN CEarn ce ON ce.co = @co AND ce.ecode = d.detCode
    GROUP BY c.id

    DECLARE @receipts money, @tips money, @hours float, @shortfall money, @shares float, @code int
    SELECT @receipts = SUM(receipts), @tips = SUM(tips), @hours = SUM(hours) FROM @emp
    SET @code = 0
    SET @shortfall = 0
    IF ISNULL(@receipts, 0) = 0
        SET @code = 6
    ELSE IF @method <> 1 AND ISNULL(@hours, 0) = 0
        SET @code = 2
    ELSE
    BEGIN
        SET @shortfall = ROUND(@rate * @receipts - @tips, 2)
        IF @shortfall <= 0
        BEGIN
            SET @code = 7
            SET @shortfall = 0
        END
    END

    -- With nothing to allocate every target is 0: what other stamps allocated is taken back.
    IF @shortfall > 0
    BEGIN
        IF @method = 1
            UPDATE @emp SET share = @rate * receipts - tips
        ELSE
            UPDATE @emp SET share = @rate * @receipts * hours / @hours - tips
        UPDATE @emp SET share = 0 WHERE share < 0
        SELECT @shares = SUM(share) FROM @emp
        IF ISNULL(@shares, 0) > 0
            UPDATE @emp SET target = ROUND(@shortfall * share / @shares, 2)
    END
    -- The cents rounding left over go to the largest share.
    DECLARE @left money, @largest varchar(10)
    SELECT @left = @shortfall - ISNULL(SUM(target), 0) FROM @emp
    SELECT TOP 1 @largest = id FROM @emp WHERE share > 0 ORDER BY share DESC, id
    IF @left <> 0 AND @largest IS NOT NULL UPDATE @emp SET target = target + @left WHERE id = @largest

    -- The lines: what each employee's allocation lacks of its target.
    DECLARE @lines TABLE (trans varchar(40), id varchar(10), amount money, subTrans int, inytd int, checkDate datetime)
    INSERT INTO @lines (trans, id, amount, subTrans, inytd, checkDate)
    SELECT e.trans, e.id, e.target - e.existing,
           ISNULL((SELECT MAX(d.subTrans) FROM EPayHistDetail d WHERE d.TRANS = e.trans), 0) + 1,
           e.inytd, e.checkDate
    FROM @emp e
    WHERE e.target - e.existing <> 0
    INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, TransType, hours, rate, amount, agencyProcess)
    SELECT trans, @co, subTrans, 'E', @memo, 'M', 0, 0, amount, @stamp FROM @lines
    INSERT INTO ELaborDist (Trans, TransType, det, detCode, hours, rate, amount, calendarId, co)
    SELECT trans, 'M', 'E', @memo, 0, 0, amount, @calendarId, @co FROM @lines

    -- Checks already counted into EYtd: the change goes there too (rows made where missing).
    DECLARE @ytd TABLE (id varchar(10), year int, month int, amount money)
    INSERT INTO @ytd (id, year, month, amount)
    SELECT id, YEAR(checkDate), MONTH(checkDate), SUM(amount) FROM (
        SELECT id, checkDate, amount FROM @lines WHERE inytd = 1
        UNION ALL
        SELECT id, checkDate, -amount FROM @gone WHERE inytd = 1) x
    GROUP BY id, YEAR(checkDate), MONTH(checkDate)
    INSERT INTO EYtd (co, ID, year, det, detCode)
    SELECT DISTINCT @co, y.id, y.year, 'E', @memo FROM @ytd y
    WHERE NOT EXISTS (SELECT * FROM EYtd t WHERE t.co = @co AND t.ID = y.id AND t.year = y.year
                      AND t.det = 'E' AND t.detCode = @memo)
    UPDATE EYtd SET
        mamount1 = mamount1 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 1), 0),
        mamount2 = mamount2 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 2), 0),
        mamount3 = mamount3 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 3), 0),
        mamount4 = mamount4 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 4), 0),
        mamount5 = mamount5 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 5), 0),
        mamount6 = mamount6 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 6), 0),
        mamount7 = mamount7 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 7), 0),
        mamount8 = mamount8 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 8), 0),
        mamount9 = mamount9 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 9), 0),
        mamount10 = mamount10 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 10), 0),
        mamount11 = mamount11 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 11), 0),
        mamount12 = mamount12 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month = 12), 0),
        qamount1 = qamount1 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month BETWEEN 1 AND 3), 0),
        qamount2 = qamount2 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month BETWEEN 4 AND 6), 0),
        qamount3 = qamount3 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month BETWEEN 7 AND 9), 0),
        qamount4 = qamount4 + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year AND y.month BETWEEN 10 AND 12), 0),
        aamount = aamount + ISNULL((SELECT SUM(amount) FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year), 0)
    WHERE co = @co AND det = 'E' AND detCode = @memo
      AND EXISTS (SELECT * FROM @ytd y WHERE y.id = EYtd.ID AND y.year = EYtd.year)
    COMMIT TRAN
    RETURN @code
END
GO

IF OBJECT_ID('dbo.KVT_TipAllocation') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TipAllocation
GO
CREATE PROCEDURE dbo.KVT_TipAllocation @calendarId varchar(40), @rate float, @method int, @recalcVoids int
AS
BEGIN
    DECLARE @result int, @process int, @voided varchar(40), @other int
    SELECT @process = ISNULL(process, 0) FROM CCalendar WHERE calendarId = @calendarId
    EXEC @result = dbo.KVT_TipAllocation_Payroll @calendarId, @rate, @method, @process
    IF @recalcVoids = 1
    BEGIN
        -- The earlier payrolls of the checks this payroll voided.
        DECLARE voidedPayrolls CURSOR LOCAL FOR
            SELECT DISTINCT o.CALENDARID
            FROM EPayHist v
            INNER JOIN EPayHist o ON CAST(o.TRANS AS varchar(40)) = v.VOIDEDTRANS
            WHERE v.CALENDARID = @calendarId AND v.IsVoid = 1 AND o.CALENDARID <> @calendarId
        OPEN voidedPayrolls
        FETCH NEXT FROM voidedPayrolls INTO @voided
        WHILE @@FETCH_STATUS = 0
        BEGIN
            EXEC @other = dbo.KVT_TipAllocation_Payroll @voided, @rate, @method, @process
            FETCH NEXT FROM voidedPayrolls INTO @voided
        END
        CLOSE voidedPayrolls
        DEALLOCATE voidedPayrolls
    END
    RETURN @result
END
GO
