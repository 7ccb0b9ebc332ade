-- The steps after the calculation ask for a payroll's paychecks by their calendar entry
-- (CALENDARID): the numbering of checks, vouchers and documents, the ledger, the liabilities, the
-- transfers' agency lines and the marking of voids. Without an index on it each of those read
-- every paycheck of the company, or of the database, so a payroll cost more with every payroll
-- before it (ten payrolls of history: the transfer step +8% instructions, all of it the scan).
--
-- The index is dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/286_payroll_history_by_entry.sql

DROP INDEX IF EXISTS EPayHist_calendar ON dbo.EPayHist
GO
CREATE INDEX EPayHist_calendar ON dbo.EPayHist (CALENDARID)
GO
