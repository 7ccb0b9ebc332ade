-- Brings an older database up to date: the columns that db/schema/260_employee_hr_aca_records.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The name of the custom table tab a row belongs to, beside its identifier.
BEGIN TRY ALTER TABLE dbo.ECustomTableData ADD tabName varchar(255) NULL END TRY BEGIN CATCH END CATCH
