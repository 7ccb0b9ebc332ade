-- The employee records a paycheck's commit writes back (deductions: last date, paid towards the
-- goal; insurance enrolments: last date and plan; direct deposits: the prenote date) keep room on
-- their pages for their rows' next versions. Every payroll writes a new version of most of these
-- rows, and none of those columns is indexed: on a server that keeps a row's versions side by
-- side, a version that fits on its row's page takes no new entry in the table's indexes (its key
-- and the employee's), and the page's dead versions are reclaimed as it is read again; on full
-- pages each version goes to a page of its own, with a new entry in every index.
--
-- Runs again on any database; the pages written after it keep the room (the rows already there
-- stay where they are): vosk-sql [--dsn NAME] db/schema/903_paycheck_record_pages.sql
ALTER INDEX ALL ON dbo.EDed REBUILD WITH (FILLFACTOR = 50)
GO
ALTER INDEX ALL ON dbo.EIns REBUILD WITH (FILLFACTOR = 50)
GO
ALTER INDEX ALL ON dbo.EDirDep REBUILD WITH (FILLFACTOR = 50)
GO
