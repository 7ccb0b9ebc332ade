-- Brings an older database up to date: the columns that db/schema/165_etax_w4_certificate.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The federal withholding certificate of an employee tax: the year of the employee's Form W-4
-- (0: not given) and its Step 2 checkbox (1: checked). The withholding calculation reads them
-- through the tax's CalcExemptions2 and CalcExemptions3.
BEGIN TRY ALTER TABLE dbo.ETax ADD w4Year int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.ETax ADD w4Step2 int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
