-- The year-to-date records (EYtd) kept from payroll history, and the procedures that update or
-- rebuild them for every company, one company or a company set.
--
-- An EYtd row holds one code (det, detCode) of one employee for one year: hours, taxable wages and
-- amounts per month (m…1-12), per quarter (q…1-4) and for the year (a…), with the employee's SSN
-- and the company's parent. A tax line's taxable wages are its subject wages (rate) unless its
-- taxable column was filled, as the to-date totals read them (168_todate_sum.sql); a void carries
-- negated figures, so it takes its check back.
--
-- A history paycheck whose inytd is 0 has not been counted into EYtd yet. The update counts those
-- checks; the rebuild writes the rows again from history. Both work by employee and year: the
-- rows of an employee's year that takes part are written again from all of that year's history
-- and its checks are marked counted, so a run after a failure or a second run counts nothing
-- twice, and an update and a rebuild leave the same rows. Each runs in one transaction.
--
-- Company sets: CCompanySet names the companies of a set by code.

IF OBJECT_ID('dbo.CCompanySet') IS NULL
    CREATE TABLE dbo.CCompanySet (
        setCode varchar(20) NOT NULL,
        co varchar(10) NOT NULL,
        guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
        PRIMARY KEY (setCode, co)
    )
GO

IF OBJECT_ID('dbo.KVT_Ytd_Post') IS NOT NULL
    DROP PROCEDURE dbo.KVT_Ytd_Post
GO
-- The one body behind the procedures below. @co and @setCode NULL: every company; @setCode given:
-- the companies of the set; else the company @co. Only years from @year on take part (0 or
-- less: every year). @rebuild 1: every employee year of history in scope is written again and
-- rows of those years without history go; 0: only the employee years with a check not counted.
-- @parentCompany, when given, is recorded on the rows instead of the company's own parent.
CREATE PROCEDURE dbo.KVT_Ytd_Post @co varchar(10), @setCode varchar(20), @year int, @rebuild int,
    @parentCompany varchar(10) = NULL
AS
BEGIN
    -- Keyed, so each check's and each row's look-up of its employee year is one probe, not a
    -- walk of every key (a payroll of 10,000 employees had 13,334 checks walk 10,000 keys each).
    -- Each employee year is also numbered (k, in the order of its key), and carries what its rows
    -- record besides their sums (the employee's SSN, the parent company), read once.
    DECLARE @keys TABLE (k int NOT NULL UNIQUE, co varchar(10), id varchar(10), year int, ssn varchar(11),
        parentCompany varchar(10), PRIMARY KEY (co, id, year))
    -- The checks of those employee years with their month worked out once a check, not once a
    -- line and column, and their employee year's number.
    DECLARE @checks TABLE (trans varchar(40) PRIMARY KEY, k int, month int)
    -- The lines of those checks that the rows sum (below), by the number of their employee year:
    -- the grouping's sort compares a number first instead of three texts.
    DECLARE @lines TABLE (k int, month int, det varchar(1), detCode varchar(10), hours float, taxable bigint,
        amount bigint)
    DECLARE @all int
    SET @all = CASE WHEN @co IS NULL AND @setCode IS NULL THEN 1 ELSE 0 END
    IF @year IS NULL SET @year = 0

    INSERT INTO @keys (k, co, id, year, ssn, parentCompany)
    SELECT ROW_NUMBER() OVER (ORDER BY y.co, y.id, y.year), y.co, y.id, y.year,
           (SELECT MAX(e.ssn) FROM EInfo e WHERE e.co = y.co AND e.id = y.id),
           COALESCE(NULLIF(@parentCompany, ''), (SELECT MAX(c.parentCo) FROM Company c WHERE c.co = y.co))
    FROM (SELECT DISTINCT h.co, h.id, YEAR(h.checkDate) AS year
          FROM EPayHist h
          WHERE h.checkDate IS NOT NULL AND YEAR(h.checkDate) >= @year
            AND (@rebuild = 1 OR h.inytd = 0)
            AND (@all = 1
                 OR (@setCode IS NOT NULL AND h.co IN (SELECT s.co FROM CCompanySet s WHERE s.setCode = @setCode))
                 OR (@setCode IS NULL AND h.co = @co))) y

    BEGIN TRAN
    IF @rebuild = 1
        DELETE FROM EYtd
        WHERE ISNULL(year, 0) >= @year
          AND (@all = 1
               OR (@setCode IS NOT NULL AND co IN (SELECT s.co FROM CCompanySet s WHERE s.setCode = @setCode))
               OR (@setCode IS NULL AND co = @co))
    ELSE
        DELETE FROM EYtd
        WHERE EXISTS (SELECT * FROM @keys k WHERE k.co = EYtd.co AND k.id = EYtd.ID AND k.year = EYtd.year)

    INSERT INTO @checks (trans, k, month)
    SELECT CAST(h.TRANS AS varchar(40)), k.k, MONTH(h.checkDate)
    FROM EPayHist h
    INNER JOIN @keys k ON k.co = h.co AND k.id = h.id AND k.year = YEAR(h.checkDate)

    -- Each line once, its taxable figure and amount as whole ten-thousandths of money. The sums
    -- by month are then of plain whole numbers, each exact as a sum of money is, and a quarter's
    -- and the year's money are its months' added; the month is tested on a plain number. (Summed
    -- as money under a test of the month, every line's figure was scaled again for each of the 33
    -- money columns: 150,000 lines at 10,000 employees.) Hours stay summed from the lines.
    INSERT INTO @lines (k, month, det, detCode, hours, taxable, amount)
    SELECT h.k, h.month, d.det, d.detCode, ISNULL(d.hours, 0),
           CONVERT(bigint, CONVERT(money, CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0))
                                               ELSE ISNULL(d.taxable, 0) END) * 10000),
           CONVERT(bigint, ISNULL(d.amount, 0) * 10000)
    FROM @checks h
    INNER JOIN EPayHistDetail d ON d.TRANS = h.trans
    WHERE d.det IN ('E', 'D', 'T')

    INSERT INTO EYtd (co, ID, year, det, detCode, ssn, parentCompany,
        mhours1, mhours2, mhours3, mhours4, mhours5, mhours6, mhours7, mhours8,
        mhours9, mhours10, mhours11, mhours12, qhours1, qhours2, qhours3, qhours4,
        mtaxable1, mtaxable2, mtaxable3, mtaxable4, mtaxable5, mtaxable6, mtaxable7, mtaxable8,
        mtaxable9, mtaxable10, mtaxable11, mtaxable12, qtaxable1, qtaxable2, qtaxable3, qtaxable4,
        mamount1, mamount2, mamount3, mamount4, mamount5, mamount6, mamount7, mamount8,
        mamount9, mamount10, mamount11, mamount12, qamount1, qamount2, qamount3, qamount4,
        ahours, ataxable, aamount)
    SELECT k.co, k.id, k.year, s.det, s.detCode, k.ssn, k.parentCompany,
           s.h1, s.h2, s.h3, s.h4, s.h5, s.h6, s.h7, s.h8, s.h9, s.h10, s.h11, s.h12,
           s.hq1, s.hq2, s.hq3, s.hq4,
           s.t1 / 1e4, s.t2 / 1e4, s.t3 / 1e4, s.t4 / 1e4, s.t5 / 1e4, s.t6 / 1e4,
           s.t7 / 1e4, s.t8 / 1e4, s.t9 / 1e4, s.t10 / 1e4, s.t11 / 1e4, s.t12 / 1e4,
           (s.t1 + s.t2 + s.t3) / 1e4, (s.t4 + s.t5 + s.t6) / 1e4,
           (s.t7 + s.t8 + s.t9) / 1e4, (s.t10 + s.t11 + s.t12) / 1e4,
           s.a1 / 1e4, s.a2 / 1e4, s.a3 / 1e4, s.a4 / 1e4, s.a5 / 1e4, s.a6 / 1e4,
           s.a7 / 1e4, s.a8 / 1e4, s.a9 / 1e4, s.a10 / 1e4, s.a11 / 1e4, s.a12 / 1e4,
           (s.a1 + s.a2 + s.a3) / 1e4, (s.a4 + s.a5 + s.a6) / 1e4,
           (s.a7 + s.a8 + s.a9) / 1e4, (s.a10 + s.a11 + s.a12) / 1e4,
           s.hy,
           (s.t1 + s.t2 + s.t3 + s.t4 + s.t5 + s.t6 + s.t7 + s.t8 + s.t9 + s.t10 + s.t11 + s.t12) / 1e4,
           (s.a1 + s.a2 + s.a3 + s.a4 + s.a5 + s.a6 + s.a7 + s.a8 + s.a9 + s.a10 + s.a11 + s.a12) / 1e4
    FROM (SELECT l.k, l.det, l.detCode,
                 SUM(CASE WHEN l.month = 1 THEN l.hours ELSE 0 END) AS h1,
                 SUM(CASE WHEN l.month = 2 THEN l.hours ELSE 0 END) AS h2,
                 SUM(CASE WHEN l.month = 3 THEN l.hours ELSE 0 END) AS h3,
                 SUM(CASE WHEN l.month = 4 THEN l.hours ELSE 0 END) AS h4,
                 SUM(CASE WHEN l.month = 5 THEN l.hours ELSE 0 END) AS h5,
                 SUM(CASE WHEN l.month = 6 THEN l.hours ELSE 0 END) AS h6,
                 SUM(CASE WHEN l.month = 7 THEN l.hours ELSE 0 END) AS h7,
                 SUM(CASE WHEN l.month = 8 THEN l.hours ELSE 0 END) AS h8,
                 SUM(CASE WHEN l.month = 9 THEN l.hours ELSE 0 END) AS h9,
                 SUM(CASE WHEN l.month = 10 THEN l.hours ELSE 0 END) AS h10,
                 SUM(CASE WHEN l.month = 11 THEN l.hours ELSE 0 END) AS h11,
                 SUM(CASE WHEN l.month = 12 THEN l.hours ELSE 0 END) AS h12,
                 SUM(CASE WHEN l.month BETWEEN 1 AND 3 THEN l.hours ELSE 0 END) AS hq1,
                 SUM(CASE WHEN l.month BETWEEN 4 AND 6 THEN l.hours ELSE 0 END) AS hq2,
                 SUM(CASE WHEN l.month BETWEEN 7 AND 9 THEN l.hours ELSE 0 END) AS hq3,
                 SUM(CASE WHEN l.month BETWEEN 10 AND 12 THEN l.hours ELSE 0 END) AS hq4,
                 SUM(l.hours) AS hy,
                 SUM(CASE WHEN l.month = 1 THEN l.taxable ELSE 0 END) AS t1,
                 SUM(CASE WHEN l.month = 2 THEN l.taxable ELSE 0 END) AS t2,
                 SUM(CASE WHEN l.month = 3 THEN l.taxable ELSE 0 END) AS t3,
                 SUM(CASE WHEN l.month = 4 THEN l.taxable ELSE 0 END) AS t4,
                 SUM(CASE WHEN l.month = 5 THEN l.taxable ELSE 0 END) AS t5,
                 SUM(CASE WHEN l.month = 6 THEN l.taxable ELSE 0 END) AS t6,
                 SUM(CASE WHEN l.month = 7 THEN l.taxable ELSE 0 END) AS t7,
                 SUM(CASE WHEN l.month = 8 THEN l.taxable ELSE 0 END) AS t8,
                 SUM(CASE WHEN l.month = 9 THEN l.taxable ELSE 0 END) AS t9,
                 SUM(CASE WHEN l.month = 10 THEN l.taxable ELSE 0 END) AS t10,
                 SUM(CASE WHEN l.month = 11 THEN l.taxable ELSE 0 END) AS t11,
                 SUM(CASE WHEN l.month = 12 THEN l.taxable ELSE 0 END) AS t12,
                 SUM(CASE WHEN l.month = 1 THEN l.amount ELSE 0 END) AS a1,
                 SUM(CASE WHEN l.month = 2 THEN l.amount ELSE 0 END) AS a2,
                 SUM(CASE WHEN l.month = 3 THEN l.amount ELSE 0 END) AS a3,
                 SUM(CASE WHEN l.month = 4 THEN l.amount ELSE 0 END) AS a4,
                 SUM(CASE WHEN l.month = 5 THEN l.amount ELSE 0 END) AS a5,
                 SUM(CASE WHEN l.month = 6 THEN l.amount ELSE 0 END) AS a6,
                 SUM(CASE WHEN l.month = 7 THEN l.amount ELSE 0 END) AS a7,
                 SUM(CASE WHEN l.month = 8 THEN l.amount ELSE 0 END) AS a8,
                 SUM(CASE WHEN l.month = 9 THEN l.amount ELSE 0 END) AS a9,
                 SUM(CASE WHEN l.month = 10 THEN l.amount ELSE 0 END) AS a10,
                 SUM(CASE WHEN l.month = 11 THEN l.amount ELSE 0 END) AS a11,
                 SUM(CASE WHEN l.month = 12 THEN l.amount ELSE 0 END) AS a12
          FROM @lines l
          GROUP BY l.k, l.det, l.detCode) s
    INNER JOIN @keys k ON k.k = s.k

    UPDATE EPayHist SET inytd = 1
    WHERE inytd = 0
      AND EXISTS (SELECT * FROM @keys k WHERE k.co = EPayHist.co AND k.id = EPayHist.id
                  AND k.year = YEAR(EPayHist.checkDate))
    COMMIT TRAN
END
GO

-- The procedures the post-calculation step calls after a payroll: the checks not yet counted, of
-- one company. The newer name records the parent company the step passes.
IF OBJECT_ID('dbo.KVT_Update_InYtd') IS NOT NULL
    DROP PROCEDURE dbo.KVT_Update_InYtd
GO
CREATE PROCEDURE dbo.KVT_Update_InYtd @co varchar(10)
AS
    EXEC dbo.KVT_Ytd_Post @co, NULL, 0, 0
GO

IF OBJECT_ID('dbo.DunMarsh_Update_InYtd') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_Update_InYtd
GO
CREATE PROCEDURE dbo.DunMarsh_Update_InYtd @co varchar(10), @parentCompany varchar(10)
AS
    EXEC dbo.KVT_Ytd_Post @co, NULL, 0, 0, @parentCompany
GO

-- The procedures the year-to-date step calls. The older all-companies names (KVT_) and the newer
-- set's names (DunMarsh_, the V2 company forms) do the same work: the newer set is what an
-- installation that has moved to it calls.

IF OBJECT_ID('dbo.KVT_Rebuild_All_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.KVT_Rebuild_All_Ytd
GO
-- Every company's records, written again from history.
CREATE PROCEDURE dbo.KVT_Rebuild_All_Ytd
AS
    EXEC dbo.KVT_Ytd_Post NULL, NULL, 0, 1
GO

IF OBJECT_ID('dbo.DunMarsh_Rebuild_All_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_Rebuild_All_Ytd
GO
CREATE PROCEDURE dbo.DunMarsh_Rebuild_All_Ytd
AS
    EXEC dbo.KVT_Ytd_Post NULL, NULL, 0, 1
GO

IF OBJECT_ID('dbo.KVT_Update_All_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.KVT_Update_All_Ytd
GO
-- Every company's checks not counted yet.
CREATE PROCEDURE dbo.KVT_Update_All_Ytd
AS
    EXEC dbo.KVT_Ytd_Post NULL, NULL, 0, 0
GO

IF OBJECT_ID('dbo.DunMarsh_Update_All_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_Update_All_Ytd
GO
CREATE PROCEDURE dbo.DunMarsh_Update_All_Ytd
AS
    EXEC dbo.KVT_Ytd_Post NULL, NULL, 0, 0
GO

IF OBJECT_ID('dbo.Dunmarsh_Rebuild_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.Dunmarsh_Rebuild_Ytd
GO
-- One company's records from @year on, written again from history.
CREATE PROCEDURE dbo.Dunmarsh_Rebuild_Ytd @co varchar(10), @year int
AS
    EXEC dbo.KVT_Ytd_Post @co, NULL, @year, 1
GO

IF OBJECT_ID('dbo.Dunmarsh_Rebuild_YtdV2') IS NOT NULL
    DROP PROCEDURE dbo.Dunmarsh_Rebuild_YtdV2
GO
CREATE PROCEDURE dbo.Dunmarsh_Rebuild_YtdV2 @co varchar(10), @year int
AS
    EXEC dbo.KVT_Ytd_Post @co, NULL, @year, 1
GO

IF OBJECT_ID('dbo.DunMarsh_Update_InYtd_CoWithOptions') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_Update_InYtd_CoWithOptions
GO
-- One company's checks from @year on not counted yet.
CREATE PROCEDURE dbo.DunMarsh_Update_InYtd_CoWithOptions @co varchar(10), @year int
AS
    EXEC dbo.KVT_Ytd_Post @co, NULL, @year, 0
GO

IF OBJECT_ID('dbo.DunMarsh_Update_InYtd_CoWithOptionsV2') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_Update_InYtd_CoWithOptionsV2
GO
CREATE PROCEDURE dbo.DunMarsh_Update_InYtd_CoWithOptionsV2 @co varchar(10), @year int
AS
    EXEC dbo.KVT_Ytd_Post @co, NULL, @year, 0
GO

IF OBJECT_ID('dbo.Dunmarsh_Rebuild_CompanySet_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.Dunmarsh_Rebuild_CompanySet_Ytd
GO
-- The companies of a set, from @year on, written again from history.
CREATE PROCEDURE dbo.Dunmarsh_Rebuild_CompanySet_Ytd @setCode varchar(20), @year int
AS
    EXEC dbo.KVT_Ytd_Post NULL, ISNULL(@setCode, ''), @year, 1
GO

IF OBJECT_ID('dbo.Dunmarsh_Update_CompanySet_Ytd') IS NOT NULL
    DROP PROCEDURE dbo.Dunmarsh_Update_CompanySet_Ytd
GO
-- The companies of a set: their checks from @year on not counted yet.
CREATE PROCEDURE dbo.Dunmarsh_Update_CompanySet_Ytd @setCode varchar(20), @year int
AS
    EXEC dbo.KVT_Ytd_Post NULL, ISNULL(@setCode, ''), @year, 0
GO
