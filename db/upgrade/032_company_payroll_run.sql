-- Brings an older database up to date: the columns that db/schema/032_company_payroll_run.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- finished: 1 once the run's last step is done with the entry; the company's current entry moves
-- past finished entries. runInfo: the notes of the run that processed the entry.
BEGIN TRY ALTER TABLE dbo.CCalendar ADD finished int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CCalendar ADD runInfo varchar(1000) NULL END TRY BEGIN CATCH END CATCH
