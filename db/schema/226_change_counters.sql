-- The change counts of the tables. From here on the database counts, for each of its tables
-- (those made by the files after this one too), the statements that changed its rows, whoever
-- wrote them: its own triggers move the table's count in the writing transaction. A process that
-- keeps a table's rows in memory reads the counts when something was committed and reads the rows
-- again only when a count of its tables moved (see the SQL layer's README).
--
-- The tables named here are left uncounted: what a payroll writes for each check, job or step
-- (history and pre-calculation rows, its queue, progress and logs, ledgers, liabilities and
-- transfers made, number series, the change log). No process keeps their rows for long, and the
-- workers would otherwise move one count with every commit. A cache of such a table takes any
-- commit to the database for a change, as a cache did before the counts. The company's transfer
-- set-up (CTransfer: which account pays which money) is counted: each paycheck reads it, and only
-- a change of the set-up writes it.
--
-- Runs again on any database: a database made before this file is counted once it has run.
EXEC dbo.WatchTableChanges
    'SJob, SJobLog, SJobNumber, SJobDependent,
     EPayHist, EPayHistDetail, EPayHistBalance, EPayHistBalanceNote, EPayPrecalc, EPayPrecalcDetail,
     EAccrPrecalc, EAccrHist, EAccrHistPrecalc, EAccrBalanceHistory, EAccrBankBalancePrecalc,
     EYTD, ELaborDist, ELaborDistPrecalc, EWorkComp, SBGLEntry, CJEntries, CMiscCheckHist,
     kvtNumberSeries, SChangeLog, SChangeLogHistory, EEmployeeEligibilityLog,
     CTaxLiability, CTaxDeposit, CACHTransfers, CACHTransfersFile'
GO
