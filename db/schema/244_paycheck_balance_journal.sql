-- The notes of a commit's balances. A history commit journals the balances it moves on the
-- employee's records (EPayHistBalance, made by 205_paycheck_balances.sql) from the records' values
-- read before and after its writes, which it keeps in memory (employee/paycheck,
-- PaycheckBalanceJournal.h): the notes table, its values function and the two procedures that
-- wrote and compared notes in the database are gone. An older database loses them when this file
-- runs again:
--   vosk-sql [--dsn NAME] db/schema/244_paycheck_balance_journal.sql

IF OBJECT_ID('dbo.KVT_PaycheckBalances_Journal') IS NOT NULL
    DROP PROCEDURE dbo.KVT_PaycheckBalances_Journal
GO
IF OBJECT_ID('dbo.KVT_PaycheckBalances_Note') IS NOT NULL
    DROP PROCEDURE dbo.KVT_PaycheckBalances_Note
GO
IF OBJECT_ID('dbo.KVT_PaycheckBalanceValues') IS NOT NULL
    DROP FUNCTION dbo.KVT_PaycheckBalanceValues
GO
IF OBJECT_ID('dbo.EPayHistBalanceNote') IS NOT NULL
    DROP TABLE dbo.EPayHistBalanceNote
GO
