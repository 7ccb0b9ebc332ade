-- KVT_EToDate_Sum: the one query behind the to-date procedures of 126_todate_procedures.sql. It
-- answers co, ID, det, detCode, hours, taxable, amount: one row per code of the history paychecks
-- whose check date falls in [@from, @to), reported under the asking company and employee.
--
-- Taxable wages: a tax line keeps the tax's subject wages in its rate (its taxable wages in its
-- hours and the tax in its amount), and a paycheck's own to-date update adds that rate to the
-- tax's to-date taxable wages; the stored total reads the same figure, so a tax's wage base or
-- quarterly cap counts the checks committed before as it counts those calculated in the same
-- run. A line whose taxable column was filled (history brought in from elsewhere) keeps that
-- figure. Voided checks negate their tax lines' rate, so a void takes its taxable wages back.
--
-- The employee's own totals, the case every paycheck reads, are one range of the history index
-- (co, id, checkDate); the employee's record is looked for once a paycheck, not joined to each of
-- its lines (the year end reads a year of lines an employee, and the join's look-up a line was a
-- fifth of the W-2 calculation), and an employee's lines count once however many records share
-- his key. The totals by social security number keep the wider query. The paycheck's
-- TRANS is a uniqueidentifier and the line's a varchar: compared as they are, the database cannot
-- look the lines up by their TRANS index and reads every line of the company's history instead,
-- so the paycheck's TRANS is compared as text.
--
-- The file drops the procedure first, so running it with vosk-sql brings an existing database
-- up to date.

DROP PROCEDURE IF EXISTS dbo.KVT_EToDate_Sum
GO

CREATE PROCEDURE dbo.KVT_EToDate_Sum
    @co varchar(10), @id varchar(10), @ssn varchar(11), @parentCompany varchar(10),
    @taxForm varchar(50), @useTaxForm int, @from datetime, @to datetime
AS
IF ISNULL(@parentCompany, '') = '' AND ISNULL(@ssn, '') = ''
    -- the employee itself
    SELECT @co AS co, @id AS ID, d.det AS det, d.detCode AS detCode,
           SUM(ISNULL(d.hours, 0)) AS hours,
           SUM(CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0)) ELSE ISNULL(d.taxable, 0) END)
               AS taxable,
           SUM(ISNULL(d.amount, 0)) AS amount
    FROM EPayHist h
    INNER JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
    WHERE h.co = ISNULL(@co, '') AND h.id = ISNULL(@id, '')
      AND h.checkDate >= @from AND h.checkDate < @to
      AND EXISTS (SELECT 1 FROM EInfo e WHERE e.co = h.co AND e.id = h.id)
    GROUP BY d.det, d.detCode
    ORDER BY d.det, d.detCode
ELSE
    SELECT @co AS co, @id AS ID, d.det AS det, d.detCode AS detCode,
           SUM(ISNULL(d.hours, 0)) AS hours,
           SUM(CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0)) ELSE ISNULL(d.taxable, 0) END)
               AS taxable,
           SUM(ISNULL(d.amount, 0)) AS amount
    FROM EPayHist h
    INNER JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
    INNER JOIN EInfo e ON e.co = h.co AND e.id = h.id
    WHERE h.checkDate >= @from AND h.checkDate < @to
      AND (
            -- the employee itself
            (h.co = ISNULL(@co, '') AND h.id = ISNULL(@id, '') AND ISNULL(@parentCompany, '') = '')
            -- the same person in the employee's company
         OR (ISNULL(@ssn, '') <> '' AND ISNULL(@parentCompany, '') = '' AND h.co = @co AND e.ssn = @ssn)
            -- the same person in the companies of the parent company
         OR (ISNULL(@parentCompany, '') <> '' AND ISNULL(@ssn, '') <> '' AND e.ssn = @ssn
             AND h.co IN (SELECT c.co FROM Company c WHERE c.co = @parentCompany OR c.parentCo = @parentCompany)
             AND (@useTaxForm = 0 OR ISNULL(e.taxForm, '') = ISNULL(@taxForm, '')))
            -- a family without a number: the employee alone
         OR (ISNULL(@parentCompany, '') <> '' AND ISNULL(@ssn, '') = '' AND h.id = ISNULL(@id, '')
             AND h.co IN (SELECT c.co FROM Company c WHERE c.co = @parentCompany OR c.parentCo = @parentCompany
                          OR c.co = ISNULL(@co, '')))
          )
    GROUP BY d.det, d.detCode
    ORDER BY d.det, d.detCode
GO
