-- The change counters of the tables: for each table, how many committed transactions wrote it, by
-- any program on any machine. The SQL layer moves a table's counter in the same transaction as
-- the write (one row a table, moved just before the commit). A process that keeps rows of a table
-- in memory reads the counters when the database tells it something was committed, and reads its
-- rows again only when one of its tables' counters moved.
--
-- The tables a payroll writes for each check, each job or each step (its history, its own queue
-- rows and progress, logs, ledgers, number series) are not counted (tracked = 0): workers would
-- otherwise all wait on the same counter row, and no process keeps their rows for long. A cache of
-- such a table takes any commit to the database for a change. A table without a row is counted
-- from its first write.
--
-- Runs again on any database (a database made before this file gets it by running it).
IF OBJECT_ID('dbo.SChangeCounter') IS NULL
    CREATE TABLE dbo.SChangeCounter (
        tableName varchar(128) NOT NULL PRIMARY KEY,
        changes bigint NOT NULL DEFAULT 0,
        tracked int NOT NULL DEFAULT 1
    )
GO

DELETE FROM dbo.SChangeCounter WHERE tracked = 0
GO
INSERT INTO dbo.SChangeCounter (tableName, changes, tracked)
SELECT 'SJOB', 0, 0 UNION ALL SELECT 'SJOBLOG', 0, 0 UNION ALL SELECT 'SJOBDEPENDENT', 0, 0
UNION ALL SELECT 'EPAYHIST', 0, 0 UNION ALL SELECT 'EPAYHISTDETAIL', 0, 0
UNION ALL SELECT 'EPAYHISTBALANCE', 0, 0 UNION ALL SELECT 'EPAYHISTBALANCENOTE', 0, 0
UNION ALL SELECT 'EPAYPRECALC', 0, 0 UNION ALL SELECT 'EPAYPRECALCDETAIL', 0, 0
UNION ALL SELECT 'EACCRPRECALC', 0, 0 UNION ALL SELECT 'EACCRHIST', 0, 0 UNION ALL SELECT 'EACCRHISTPRECALC', 0, 0
UNION ALL SELECT 'EACCRBALANCEHISTORY', 0, 0 UNION ALL SELECT 'EACCRBANKBALANCEPRECALC', 0, 0
UNION ALL SELECT 'EYTD', 0, 0 UNION ALL SELECT 'ELABORDIST', 0, 0 UNION ALL SELECT 'ELABORDISTPRECALC', 0, 0
UNION ALL SELECT 'EWORKCOMP', 0, 0 UNION ALL SELECT 'SBGLENTRY', 0, 0 UNION ALL SELECT 'CJENTRIES', 0, 0
UNION ALL SELECT 'CMISCCHECKHIST', 0, 0 UNION ALL SELECT 'KVTNUMBERSERIES', 0, 0
UNION ALL SELECT 'SCHANGELOG', 0, 0 UNION ALL SELECT 'SCHANGELOGHISTORY', 0, 0
UNION ALL SELECT 'CTAXLIABILITY', 0, 0 UNION ALL SELECT 'CTAXDEPOSIT', 0, 0 UNION ALL SELECT 'CTRANSFER', 0, 0
UNION ALL SELECT 'CACHTRANSFERS', 0, 0 UNION ALL SELECT 'CACHTRANSFERSFILE', 0, 0
GO
