-- The stored year-to-date totals (EYtd) brought up to date after a payroll's calculation, and the
-- checks a payroll voids marked as voided.
--
-- A history paycheck whose inytd is 0 is not in the stored totals yet. KVT_Update_InYtd adds the
-- lines of every such paycheck of the company into the rows of its employee, year and code (month,
-- quarter and year figures; a missing row is made) and sets the paycheck's inytd to 1, all in one
-- transaction: run again, it adds nothing twice. The figures are those of the to-date views
-- (168_todate_sum.sql): hours, taxable wages (a tax line's subject wages, kept in its rate, unless
-- its taxable column is filled) and amounts. DunMarsh_Update_InYtd does the same and records the
-- parent company on the rows it makes.
--
-- KVT_MarkVoids marks voided (IsVoid 1) the history checks that the void checks of the payroll
-- name in their VOIDEDTRANS, so they cannot be voided again.
--
-- The company's payroll flag word (warning suppressions and Regular Rate of Pay, written by the
-- payroll properties) and an earning code's use as an overtime premium code are columns here too.

CREATE PROCEDURE dbo.KVT_Update_InYtd_Company @co varchar(10), @parentCompany varchar(10)
AS
BEGIN
    BEGIN TRAN
    IF OBJECT_ID('tempdb..#inytdChecks') IS NOT NULL DROP TABLE #inytdChecks
    IF OBJECT_ID('tempdb..#inytdLines') IS NOT NULL DROP TABLE #inytdLines
    IF OBJECT_ID('tempdb..#inytdSums') IS NOT NULL DROP TABLE #inytdSums
    CREATE TABLE #inytdChecks (TRANS varchar(40), ID varchar(10), year int, month int)
    INSERT INTO #inytdChecks (TRANS, ID, year, month)
        SELECT CAST(h.TRANS AS varchar(40)), h.id, YEAR(h.checkDate), MONTH(h.checkDate)
        FROM EPayHist h
        WHERE h.co = @co AND h.inytd = 0 AND h.checkDate IS NOT NULL
    CREATE TABLE #inytdLines (ID varchar(10), year int, month int, det varchar(1), detCode varchar(10),
                              hours float, taxable float, amount float)
    INSERT INTO #inytdLines (ID, year, month, det, detCode, hours, taxable, amount)
        SELECT c.ID, c.year, c.month, d.det, d.detCode,
               SUM(ISNULL(d.hours, 0)),
               SUM(CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0)) ELSE ISNULL(d.taxable, 0) END),
               SUM(ISNULL(d.amount, 0))
        FROM #inytdChecks c INNER JOIN EPayHistDetail d ON d.TRANS = c.TRANS
        GROUP BY c.ID, c.year, c.month, d.det, d.detCode
    CREATE TABLE #inytdSums (ID varchar(10), year int, det varchar(1), detCode varchar(10),
        mhours1 float,
        mhours2 float,
        mhours3 float,
        mhours4 float,
        mhours5 float,
        mhours6 float,
        mhours7 float,
        mhours8 float,
        mhours9 float,
        mhours10 float,
        mhours11 float,
        mhours12 float,
        qhours1 float,
        qhours2 float,
        qhours3 float,
        qhours4 float,
        ahours float,
        mtaxable1 float,
        mtaxable2 float,
        mtaxable3 float,
        mtaxable4 float,
        mtaxable5 float,
        mtaxable6 float,
        mtaxable7 float,
        mtaxable8 float,
        mtaxable9 float,
        mtaxable10 float,
        mtaxable11 float,
        mtaxable12 float,
        qtaxable1 float,
        qtaxable2 float,
        qtaxable3 float,
        qtaxable4 float,
        ataxable float,
        mamount1 float,
        mamount2 float,
        mamount3 float,
        mamount4 float,
        mamount5 float,
        mamount6 float,
        mamount7 float,
        mamount8 float,
        mamount9 float,
        mamount10 float,
        mamount11 float,
        mamount12 float,
        qamount1 float,
        qamount2 float,
        qamount3 float,
        qamount4 float,
        aamount float)
    INSERT INTO #inytdSums
        SELECT ID, year, det, detCode,
               SUM(CASE WHEN month = 1 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 2 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 3 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 4 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 5 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 6 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 7 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 8 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 9 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 10 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 11 THEN hours ELSE 0 END),
               SUM(CASE WHEN month = 12 THEN hours ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 1 AND 3 THEN hours ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 4 AND 6 THEN hours ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 7 AND 9 THEN hours ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 10 AND 12 THEN hours ELSE 0 END),
               SUM(hours),
               SUM(CASE WHEN month = 1 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 2 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 3 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 4 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 5 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 6 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 7 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 8 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 9 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 10 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 11 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month = 12 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 1 AND 3 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 4 AND 6 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 7 AND 9 THEN taxable ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 10 AND 12 THEN taxable ELSE 0 END),
               SUM(taxable),
               SUM(CASE WHEN month = 1 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 2 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 3 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 4 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 5 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 6 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 7 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 8 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 9 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 10 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 11 THEN amount ELSE 0 END),
               SUM(CASE WHEN month = 12 THEN amount ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 1 AND 3 THEN amount ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 4 AND 6 THEN amount ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 7 AND 9 THEN amount ELSE 0 END),
               SUM(CASE WHEN month BETWEEN 10 AND 12 THEN amount ELSE 0 END),
               SUM(amount)
        FROM #inytdLines
        GROUP BY ID, year, det, detCode
    INSERT INTO EYtd (co, ID, year, det, detCode, ssn, parentCompany)
        SELECT @co, s.ID, s.year, s.det, s.detCode, e.ssn, NULLIF(ISNULL(@parentCompany, ''), '')
        FROM #inytdSums s LEFT JOIN EInfo e ON e.co = @co AND e.id = s.ID
        WHERE NOT EXISTS (SELECT 1 FROM EYtd y WHERE y.co = @co AND y.ID = s.ID AND y.year = s.year
                                                 AND y.det = s.det AND y.detCode = s.detCode)
    UPDATE EYtd SET
        mhours1 = y.mhours1 + s.mhours1,
        mhours2 = y.mhours2 + s.mhours2,
        mhours3 = y.mhours3 + s.mhours3,
        mhours4 = y.mhours4 + s.mhours4,
        mhours5 = y.mhours5 + s.mhours5,
        mhours6 = y.mhours6 + s.mhours6,
        mhours7 = y.mhours7 + s.mhours7,
        mhours8 = y.mhours8 + s.mhours8,
        mhours9 = y.mhours9 + s.mhours9,
        mhours10 = y.mhours10 + s.mhours10,
        mhours11 = y.mhours11 + s.mhours11,
        mhours12 = y.mhours12 + s.mhours12,
        qhours1 = y.qhours1 + s.qhours1,
        qhours2 = y.qhours2 + s.qhours2,
        qhours3 = y.qhours3 + s.qhours3,
        qhours4 = y.qhours4 + s.qhours4,
        ahours = y.ahours + s.ahours,
        mtaxable1 = y.mtaxable1 + s.mtaxable1,
        mtaxable2 = y.mtaxable2 + s.mtaxable2,
        mtaxable3 = y.mtaxable3 + s.mtaxable3,
        mtaxable4 = y.mtaxable4 + s.mtaxable4,
        mtaxable5 = y.mtaxable5 + s.mtaxable5,
        mtaxable6 = y.mtaxable6 + s.mtaxable6,
        mtaxable7 = y.mtaxable7 + s.mtaxable7,
        mtaxable8 = y.mtaxable8 + s.mtaxable8,
        mtaxable9 = y.mtaxable9 + s.mtaxable9,
        mtaxable10 = y.mtaxable10 + s.mtaxable10,
        mtaxable11 = y.mtaxable11 + s.mtaxable11,
        mtaxable12 = y.mtaxable12 + s.mtaxable12,
        qtaxable1 = y.qtaxable1 + s.qtaxable1,
        qtaxable2 = y.qtaxable2 + s.qtaxable2,
        qtaxable3 = y.qtaxable3 + s.qtaxable3,
        qtaxable4 = y.qtaxable4 + s.qtaxable4,
        ataxable = y.ataxable + s.ataxable,
        mamount1 = y.mamount1 + s.mamount1,
        mamount2 = y.mamount2 + s.mamount2,
        mamount3 = y.mamount3 + s.mamount3,
        mamount4 = y.mamount4 + s.mamount4,
        mamount5 = y.mamount5 + s.mamount5,
        mamount6 = y.mamount6 + s.mamount6,
        mamount7 = y.mamount7 + s.mamount7,
        mamount8 = y.mamount8 + s.mamount8,
        mamount9 = y.mamount9 + s.mamount9,
        mamount10 = y.mamount10 + s.mamount10,
        mamount11 = y.mamount11 + s.mamount11,
        mamount12 = y.mamount12 + s.mamount12,
        qamount1 = y.qamount1 + s.qamount1,
        qamount2 = y.qamount2 + s.qamount2,
        qamount3 = y.qamount3 + s.qamount3,
        qamount4 = y.qamount4 + s.qamount4,
        aamount = y.aamount + s.aamount
    FROM EYtd y, #inytdSums s
    WHERE y.co = @co AND y.ID = s.ID AND y.year = s.year AND y.det = s.det AND y.detCode = s.detCode
    UPDATE EPayHist SET inytd = 1
        WHERE co = @co AND inytd = 0 AND CAST(TRANS AS varchar(40)) IN (SELECT TRANS FROM #inytdChecks)
    DROP TABLE #inytdSums
    DROP TABLE #inytdLines
    DROP TABLE #inytdChecks
    COMMIT TRAN
END
GO

CREATE PROCEDURE dbo.KVT_Update_InYtd @co varchar(10)
AS
EXEC dbo.KVT_Update_InYtd_Company @co, NULL
GO

CREATE PROCEDURE dbo.DunMarsh_Update_InYtd @co varchar(10), @parentCompany varchar(10)
AS
EXEC dbo.KVT_Update_InYtd_Company @co, @parentCompany
GO

CREATE PROCEDURE dbo.KVT_MarkVoids @calendarId varchar(40)
AS
UPDATE EPayHist SET IsVoid = 1
    WHERE IsVoid = 0
      AND UPPER(CAST(TRANS AS varchar(40))) IN (
          SELECT UPPER(v.VOIDEDTRANS) FROM EPayHist v
          WHERE v.CALENDARID = @calendarId AND v.IsVoid = 1 AND ISNULL(v.VOIDEDTRANS, '') <> '')
GO

-- The pre-calculation fan-out's class (the batch calculation's classes are in 210_job_queue.sql).
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'ProcessPrecalcBatches', 'VoskProcPayroll.ProcessPrecalcBatches', 'Pre-calculation of the open batches of a payroll'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = 'ProcessPrecalcBatches')
GO
