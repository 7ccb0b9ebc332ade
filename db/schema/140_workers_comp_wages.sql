-- The employee's workers' compensation wages to date in a policy year: the subject wages of the
-- workers' compensation rows of the employee's history paychecks whose check date (@byPeriodEnd
-- '0') or period end date ('1') lies from @from to @to, both days included. One row, one column.
CREATE PROCEDURE dbo.KVT_EPaycheck_GetWCWagesToDate
    @co varchar(10), @id varchar(10), @byPeriodEnd varchar(1), @from datetime, @to datetime
AS
SELECT ISNULL(SUM(ISNULL(w.subjectWages, 0)), 0) AS wagesToDate
FROM EPayHist h
INNER JOIN EWorkComp w ON w.Trans = CONVERT(varchar(40), h.TRANS)
WHERE h.co = @co AND h.id = @id
  AND ((@byPeriodEnd = '1' AND h.periodEnd >= @from AND h.periodEnd < DATEADD(day, 1, @to))
    OR (@byPeriodEnd <> '1' AND h.checkDate >= @from AND h.checkDate < DATEADD(day, 1, @to)))
GO
