-- Brings an older database up to date: the columns that db/schema/191_check_attribute_identity.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- A check attribute row names the company's check attribute detail in checkAttributeID, which
-- every employee assigned that detail shares: the column cannot tell one employee's row from
-- another's. Each row gets an identity of its own; rows stored before get one here. A row
-- written without one (by a script or an import) is still told apart by its full key: pay
-- type, company and employee.
BEGIN TRY ALTER TABLE dbo.ECheckAttribute ADD guidfield uniqueidentifier NULL END TRY BEGIN CATCH END CATCH
