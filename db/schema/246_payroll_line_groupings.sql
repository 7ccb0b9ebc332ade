-- The ledger and liability steps' groupings of a payroll's lines by code.
--
-- Codes are compared blind to case and trailing blanks, and a grouping on such a code sorted every
-- line of the payroll through that comparison (on a database file the collation is called for each
-- comparison of the sort, most of them of two equal codes). Each procedure groups the lines first
-- on the codes' bytes (CAST AS varbinary: the same groups, or finer where a code is spelt in two
-- ways), whose sort compares bytes, and then those few rows by the code as the database compares
-- it: the same groups as one case-blind grouping, the same sums (money adds exactly), the same
-- order. A group's code is shown as its bytes made a text again, so no line pays for a MIN
-- through the collation.
--
-- Both procedures are dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/246_payroll_line_groupings.sql

-- The general-ledger entries of a payroll (CJEntries, 201_payroll_run.sql): for each code of the
-- payroll's paychecks the total of its lines, earnings as debits, deductions and taxes as credits,
-- and the net pay as a credit of cash, so that every payroll's entries balance. Running it again
-- replaces the payroll's entries.
IF OBJECT_ID('dbo.KVT_CalcGL') IS NOT NULL
    DROP PROCEDURE dbo.KVT_CalcGL
GO
CREATE PROCEDURE dbo.KVT_CalcGL @co varchar(10), @calendarId varchar(40)
AS
BEGIN
    BEGIN TRAN
    DELETE FROM CJEntries WHERE co = @co AND calendarId = @calendarId
    -- By code and kind alone: the lines are the one company's, and a grouping by its code too
    -- compared that equal text once more for nearly every pair of lines it sorted. The first
    -- grouping's key is the kind (one letter) and the code in one text, "E.REG" ("E" alone for no
    -- code), so the sort compares one key, not a second for nearly every pair of equal codes.
    INSERT INTO CJEntries (co, calendarId, checkDate, det, detCode, account, debit, credit)
        SELECT @co, @calendarId, MAX(g.checkDate), g.det, g.detCode, g.det + '-' + g.detCode,
               CASE WHEN g.det = 'E' THEN ROUND(SUM(g.amount), 2) ELSE 0 END,
               CASE WHEN g.det = 'E' THEN 0 ELSE ROUND(SUM(g.amount), 2) END
        FROM (SELECT k.checkDate, k.amount, LEFT(k.kindCode, 1) AS det,
                     CASE WHEN DATALENGTH(k.kindCode) = 1 THEN NULL ELSE SUBSTRING(k.kindCode, 3, 10) END AS detCode
              FROM (SELECT MAX(h.checkDate) AS checkDate, SUM(d.amount) AS amount,
                           CAST(CAST(ISNULL(d.det + '.' + d.detCode, d.det) AS varbinary(12)) AS varchar(12)) AS kindCode
                    FROM EPayHist h INNER JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
                    WHERE h.co = @co AND h.CALENDARID = @calendarId AND h.IsVoid = 0
                      AND d.det IN ('E', 'D', 'T') AND ISNULL(d.TransType, '') <> 'X'
                    GROUP BY CAST(ISNULL(d.det + '.' + d.detCode, d.det) AS varbinary(12))) k) g
        GROUP BY g.detCode, g.det
    INSERT INTO CJEntries (co, calendarId, checkDate, det, detCode, account, debit, credit)
        SELECT @co, @calendarId, MAX(checkDate), 'N', 'NET', 'NET', 0, ROUND(SUM(debit) - SUM(credit), 2)
        FROM CJEntries WHERE co = @co AND calendarId = @calendarId
        HAVING COUNT(*) > 0
    COMMIT TRAN
END
GO

-- The liabilities of a payroll (CTaxLiability, 230_tax_liabilities.sql) from its committed
-- history: one row per tax code of the payroll's tax lines (employee and employer lines together),
-- liability date the entry's check date. The payroll's earlier rows go first, so a second run
-- writes the same rows once. COBRA credits are the next procedure's.
-- A row a tax deposit holds (depositId) is never dropped here: its deposit would go on paying
-- money no row owes, and the next deposit would pay it again. The liability step takes the marks
-- off and puts them back on the rows made again; called with a deposited row, this refuses,
-- naming the deposit.
IF OBJECT_ID('dbo.KVT_GenTaxLiab_AddCTaxLiability') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTaxLiab_AddCTaxLiability
GO
CREATE PROCEDURE dbo.KVT_GenTaxLiab_AddCTaxLiability @calendarId varchar(40)
AS
BEGIN
    DECLARE @deposit varchar(100)
    SELECT TOP 1 @deposit = ISNULL(d.name + ' (' + l.depositId + ')', l.depositId)
    FROM CTaxLiability l LEFT JOIN CTaxDeposit d ON CONVERT(varchar(40), d.guidfield) = l.depositId
    WHERE l.calendarId = @calendarId AND l.depositId IS NOT NULL
    ORDER BY l.seq
    IF @deposit IS NOT NULL
    BEGIN
        RAISERROR('The liabilities of calendar entry %s are held by tax deposit %s: remove the deposit before they are made again.', 16, 1, @calendarId, @deposit)
        RETURN
    END
    DELETE FROM CTaxLiability WHERE calendarId = @calendarId
    -- The lines are summed by code alone, then set beside their calendar entry: a grouping by the
    -- entry's columns too compared four equal values for nearly every pair of the lines it sorted.
    -- The lines are the entry's company's (the entry is one row, its key the calendarId), so the
    -- company is no key of the grouping. A paycheck's lines are found by its identity as text,
    -- which their index serves (compared as the paycheck's own column's kind, every line of the
    -- history was read).
    INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, checkDate, liabilityDate, process, amount, taxable, seq)
    SELECT c.co, c.calendarId, t.detCode,
           CASE WHEN t.detCode LIKE '%-CR' THEN 'C' ELSE 'L' END,
           c.checkDate, c.checkDate, c.process, t.amount, t.taxable,
           ROW_NUMBER() OVER (ORDER BY t.detCode)
    FROM CCalendar c
    CROSS JOIN (SELECT g.detCode, SUM(g.amount) AS amount, SUM(g.taxable) AS taxable
                FROM (SELECT CAST(CAST(d.detCode AS varbinary(10)) AS varchar(10)) AS detCode,
                             SUM(d.amount) AS amount, SUM(CAST(d.rate AS money)) AS taxable
                      FROM CCalendar e
                      JOIN EPayHist h ON h.co = e.co AND h.calendarId = e.calendarId
                      JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
                      WHERE e.calendarId = @calendarId AND d.det = 'T' AND d.detCode NOT LIKE '%COBRA-CR'
                      GROUP BY CAST(d.detCode AS varbinary(10))) g
                GROUP BY g.detCode) t
    WHERE c.calendarId = @calendarId
END
GO
