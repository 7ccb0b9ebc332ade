-- After the taxable wages of history paychecks were recalculated, a company's tax liabilities are
-- brought in line with them: each liability row ("L") of a payroll takes as its taxable wages the
-- subject wages (rate) of that payroll's tax lines of its code, as the liability step wrote them.
-- The amounts owed stay: the taxes the checks withheld were not changed.
--
-- KVT_RecalcTaxables_FixupCTaxLiab @co: every payroll of the company.
-- KVT_RecalcTaxables_FixupCTaxLiab_Mode2 @co, @year, @empid: the payrolls whose check date falls
-- in @year; @empid names the employee whose checks were recalculated (empty: all), and only the
-- payrolls in which that employee has a check are written again.

IF OBJECT_ID('dbo.KVT_RecalcTaxables_Fixup') IS NOT NULL
    DROP PROCEDURE dbo.KVT_RecalcTaxables_Fixup
GO
CREATE PROCEDURE dbo.KVT_RecalcTaxables_Fixup @co varchar(10), @year int, @empid varchar(10)
AS
BEGIN
    BEGIN TRAN
    UPDATE CTaxLiability SET taxable = (
        SELECT ISNULL(SUM(CAST(d.rate AS money)), 0)
        FROM EPayHist h
        INNER JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
        WHERE h.co = CTaxLiability.co AND h.CALENDARID = CTaxLiability.calendarId
          AND d.det = 'T' AND d.detCode = CTaxLiability.tcode)
    WHERE co = @co AND transtype = 'L'
      AND (ISNULL(@year, 0) <= 0 OR YEAR(checkDate) = @year)
      AND (ISNULL(@empid, '') = ''
           OR EXISTS (SELECT * FROM EPayHist h WHERE h.co = CTaxLiability.co
                      AND h.CALENDARID = CTaxLiability.calendarId AND h.id = @empid))
    COMMIT TRAN
END
GO

IF OBJECT_ID('dbo.KVT_RecalcTaxables_FixupCTaxLiab') IS NOT NULL
    DROP PROCEDURE dbo.KVT_RecalcTaxables_FixupCTaxLiab
GO
CREATE PROCEDURE dbo.KVT_RecalcTaxables_FixupCTaxLiab @co varchar(10)
AS
    EXEC dbo.KVT_RecalcTaxables_Fixup @co, 0, ''
GO

IF OBJECT_ID('dbo.KVT_RecalcTaxables_FixupCTaxLiab_Mode2') IS NOT NULL
    DROP PROCEDURE dbo.KVT_RecalcTaxables_FixupCTaxLiab_Mode2
GO
CREATE PROCEDURE dbo.KVT_RecalcTaxables_FixupCTaxLiab_Mode2 @co varchar(10), @year int, @empid varchar(10)
AS
    EXEC dbo.KVT_RecalcTaxables_Fixup @co, @year, @empid
GO
