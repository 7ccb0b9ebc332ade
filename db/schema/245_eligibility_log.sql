-- The accrual step logs each employee it enrolls in an accrual code with a payroll, once: it asks
-- whether the log holds the row before adding it, and a payroll's deletion removes the payroll's
-- rows. The index on (co, calendarId, id, bcode) answers both from the payroll's own rows, where
-- each question read the whole log (the step was quadratic in the employees it enrolled).
--
-- The index is dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/245_eligibility_log.sql

DROP INDEX IF EXISTS EEmployeeEligibilityLog_payroll ON dbo.EEmployeeEligibilityLog
GO
CREATE INDEX EEmployeeEligibilityLog_payroll ON dbo.EEmployeeEligibilityLog (co, calendarId, id, bcode)
GO
