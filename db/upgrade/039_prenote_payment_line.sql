-- Brings an older database up to date: the columns that db/schema/039_prenote_payment_line.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The pay history line a miscellaneous check pays: the agency check step's payment of a deduction
-- whose payee account is prenoting is written with the line's GUIDFIELD, so the check row is also
-- the line's mark of being paid. One check per line at most: a second run of the step finds the
-- mark and pays nothing, and a racing one fails on the index rather than paying twice. Deleting
-- the payroll's checks (the deletion step) leaves the line unpaid again.
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD paidLine uniqueidentifier NULL END TRY BEGIN CATCH END CATCH
