-- The pay history line a miscellaneous check pays: the agency check step's payment of a deduction
-- whose payee account is prenoting is written with the line's GUIDFIELD (paidLine), so the check
-- row is also the line's mark of being paid. One check per line at most: a second run of the step
-- finds the mark and pays nothing, and a racing one fails on the index rather than paying twice.
-- Deleting the payroll's checks (the deletion step) leaves the line unpaid again.
CREATE UNIQUE INDEX CMiscCheckHist_paidLine ON dbo.CMiscCheckHist (paidLine)
GO
