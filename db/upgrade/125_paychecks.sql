-- Brings an older database up to date: the columns that db/schema/125_paychecks.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The state of each batch of a payroll: pay entries of a batch in Closed or Submitted are ready
-- to be calculated.
BEGIN TRY ALTER TABLE dbo.CCalendarDetail ADD status varchar(20) NOT NULL DEFAULT 'Open' END TRY BEGIN CATCH END CATCH
