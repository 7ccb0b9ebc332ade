-- Brings an older database up to date: the columns that db/schema/040_help.sql added to existing
-- tables. A fresh database has them in its CREATE TABLEs already; here each is added only when the
-- table does not have it yet (the ALTER of a present column fails and is passed over), so the file
-- can run again.

-- The taxable wages of a current tax row.
BEGIN TRY ALTER TABLE dbo.HECurrent ADD taxableWages float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
