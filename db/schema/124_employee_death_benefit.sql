-- The check date of an employee's last death-benefit payment in a year, for the 1099-R.
--
-- The payee of death benefits is the deceased's beneficiary, kept as an employee record of its
-- own whose 1099-R distribution codes say "death benefit"; its payments are the paychecks of that
-- record. The caller asks only for such payees, so every payment of the record counts: the latest
-- check date among its paychecks of the year that are neither voided nor the entries that void
-- another. One row with the column checkDate, or no row when the year has no such payment.
CREATE PROCEDURE dbo.GetLastDeathBenefitDateOfPayment
    @co varchar(10), @id varchar(10), @year int
AS
SELECT TOP 1 h.checkDate AS checkDate
FROM EPayHist h
WHERE h.co = @co AND h.id = @id
  AND h.checkDate >= DATEADD(year, @year - 1900, '1900-01-01')
  AND h.checkDate < DATEADD(year, @year - 1899, '1900-01-01')
  AND ISNULL(h.IsVoid, 0) = 0
  AND ISNULL(h.VOIDEDTRANS, '') = ''
ORDER BY h.checkDate DESC
GO
