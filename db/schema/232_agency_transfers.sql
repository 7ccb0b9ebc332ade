-- What the transfer step moves for agencies and for the bureau's invoice: the payroll's deduction
-- lines withheld for agencies (paid by the agency's check) and those paid to agencies by direct
-- deposit, each by agency, cost centres and job; the prenote payment checks that pay agency
-- deposits which cannot carry money yet; and the payroll's invoices.

-- The deduction lines of each payroll withheld for an agency: the payroll, the agency, whether
-- the line is paid by direct deposit (byDeposit 1) or by the agency's check (0), the amount,
-- cost centres 1 to 5 and job, NULL as empty. The two procedures below sum them by agency, cost
-- centres and job. A line that a prenote payment paid (a check that is not void carrying it as
-- its paidLine) is left out: that check's own transfer (KVT_GenTransfers_Agency_Checks) moves
-- its money, which would otherwise be drawn twice. So is a withheld line whose payment line (its
-- relatedGuidfield) deposits the money into the payee's account: the payment line is the
-- byDeposit line that moves it.
IF OBJECT_ID('dbo.vGenTransfersAgencyLines') IS NOT NULL
    DROP VIEW dbo.vGenTransfersAgencyLines
GO
CREATE VIEW dbo.vGenTransfersAgencyLines
AS
    SELECT h.CALENDARID AS calendarId, d.agency,
           CASE WHEN ISNULL(d.dirDepTransit, '') <> '' THEN 1 ELSE 0 END AS byDeposit, d.amount,
           ISNULL(d.cc1, '') AS cc1, ISNULL(d.cc2, '') AS cc2, ISNULL(d.cc3, '') AS cc3, ISNULL(d.cc4, '') AS cc4,
           ISNULL(d.cc5, '') AS cc5, ISNULL(d.jobCode, '') AS jobCode
    FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
    WHERE d.det = 'D' AND ISNULL(d.agency, '') <> ''
      AND NOT EXISTS (SELECT 1 FROM CMiscCheckHist m
                      WHERE m.paidLine = d.GUIDFIELD AND m.checkType = 'Agency' AND ISNULL(m.status, '') <> 'V')
      AND NOT EXISTS (SELECT 1 FROM EPayHistDetail p
                      WHERE p.GUIDFIELD = d.relatedGuidfield AND p.det = 'D' AND ISNULL(p.dirDepTransit, '') <> ''
                        AND p.amount <> 0)
GO

-- Deduction lines of the payroll withheld for an agency, not paid by direct deposit: agency,
-- amount, cost centres 1 to 5, job.
IF OBJECT_ID('dbo.KVT_GenTransfers_Agency_Withheld') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTransfers_Agency_Withheld
GO
CREATE PROCEDURE dbo.KVT_GenTransfers_Agency_Withheld @calendarId varchar(40)
AS
    SELECT agency, SUM(amount), cc1, cc2, cc3, cc4, cc5, jobCode
    FROM vGenTransfersAgencyLines
    WHERE calendarId = @calendarId AND byDeposit = 0
    GROUP BY agency, cc1, cc2, cc3, cc4, cc5, jobCode
    ORDER BY agency, cc1, cc2, cc3, cc4, cc5, jobCode
GO

-- Deduction lines of the payroll paid to an agency by direct deposit, in the same columns.
IF OBJECT_ID('dbo.DunMarsh_GenTransfers_DirDep_Deductions_Withheld') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_GenTransfers_DirDep_Deductions_Withheld
GO
CREATE PROCEDURE dbo.DunMarsh_GenTransfers_DirDep_Deductions_Withheld @calendarId varchar(40)
AS
    SELECT agency, SUM(amount), cc1, cc2, cc3, cc4, cc5, jobCode
    FROM vGenTransfersAgencyLines
    WHERE calendarId = @calendarId AND byDeposit = 1
    GROUP BY agency, cc1, cc2, cc3, cc4, cc5, jobCode
    ORDER BY agency, cc1, cc2, cc3, cc4, cc5, jobCode
GO

-- The payroll's prenote payment checks (agency checks paying one deposit line that is still
-- prenoting): agency and amount. The agency's own checks are the override pass's.
IF OBJECT_ID('dbo.KVT_GenTransfers_Agency_Checks') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTransfers_Agency_Checks
GO
CREATE PROCEDURE dbo.KVT_GenTransfers_Agency_Checks @calendarId varchar(40)
AS
    SELECT code, amount
    FROM CMiscCheckHist
    WHERE calendarId = @calendarId AND checkType = 'Agency' AND paidLine IS NOT NULL AND ISNULL(status, '') <> 'V'
    ORDER BY checkDate, number
GO

-- The payroll's invoices from the bureau: amount and a note naming the invoice.
IF OBJECT_ID('dbo.KVT_GenTransfers_Billing') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTransfers_Billing
GO
CREATE PROCEDURE dbo.KVT_GenTransfers_Billing @calendarId varchar(40)
AS
    SELECT amount, 'Invoice ' + CONVERT(varchar(10), number)
    FROM SInvoices
    WHERE calendarId = @calendarId
    ORDER BY number
GO
