-- What the transfer step moves for agencies and for the bureau's invoice: the payroll's deduction
-- lines withheld for agencies (paid by the agency's check) and those paid to agencies by direct
-- deposit, each by agency, cost centres and job; the prenote payment checks that pay agency
-- deposits which cannot carry money yet; and the payroll's invoices.

-- Deduction lines of the payroll withheld for an agency, not paid by direct deposit: agency,
-- amount, cost centres 1 to 5, job.
IF OBJECT_ID('dbo.KVT_GenTransfers_Agency_Withheld') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTransfers_Agency_Withheld
GO
CREATE PROCEDURE dbo.KVT_GenTransfers_Agency_Withheld @calendarId varchar(40)
AS
    SELECT d.agency, SUM(d.amount), ISNULL(d.cc1, ''), ISNULL(d.cc2, ''), ISNULL(d.cc3, ''), ISNULL(d.cc4, ''),
           ISNULL(d.cc5, ''), ISNULL(d.jobCode, '')
    FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
    WHERE h.CALENDARID = @calendarId AND d.det = 'D' AND ISNULL(d.agency, '') <> ''
      AND ISNULL(d.dirDepTransit, '') = ''
    GROUP BY d.agency, d.cc1, d.cc2, d.cc3, d.cc4, d.cc5, d.jobCode
    ORDER BY d.agency, d.cc1, d.cc2, d.cc3, d.cc4, d.cc5, d.jobCode
GO

-- Deduction lines of the payroll paid to an agency by direct deposit, in the same columns.
IF OBJECT_ID('dbo.DunMarsh_GenTransfers_DirDep_Deductions_Withheld') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_GenTransfers_DirDep_Deductions_Withheld
GO
CREATE PROCEDURE dbo.DunMarsh_GenTransfers_DirDep_Deductions_Withheld @calendarId varchar(40)
AS
    SELECT d.agency, SUM(d.amount), ISNULL(d.cc1, ''), ISNULL(d.cc2, ''), ISNULL(d.cc3, ''), ISNULL(d.cc4, ''),
           ISNULL(d.cc5, ''), ISNULL(d.jobCode, '')
    FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
    WHERE h.CALENDARID = @calendarId AND d.det = 'D' AND ISNULL(d.agency, '') <> ''
      AND ISNULL(d.dirDepTransit, '') <> ''
    GROUP BY d.agency, d.cc1, d.cc2, d.cc3, d.cc4, d.cc5, d.jobCode
    ORDER BY d.agency, d.cc1, d.cc2, d.cc3, d.cc4, d.cc5, d.jobCode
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
