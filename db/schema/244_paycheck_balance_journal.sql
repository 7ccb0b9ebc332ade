-- The values a commit may move on an employee's records, their notes before the commit's writes,
-- and the journal of what the commit changed (the journal's table is made by
-- 205_paycheck_balances.sql).
--
-- The values read each record table once: a record's columns become rows by a join to a small
-- list of the columns (a database server pays for each read of a table, about as much as for the
-- rows it finds); a record's key is its GUID's text as stored (what converting it gives, without
-- a conversion for each row). Each value is named by a number (its table and column) besides its
-- record's key: the journal matches a value to its note by that number before it compares keys,
-- as texts compare without case and cost a server far more than numbers. The journal joins the
-- values to the notes as a LEFT JOIN driven by the values, the note required by
-- ISNULL(b.side, '') (a plain test of a note's column would let a database server make it an
-- inner join again, taking the few notes outside and reading every record of the employee again
-- for each note).

-- The objects are dropped when present and made again (the notes hold rows only inside a commit),
-- so this file also brings an existing database up to date:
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

-- The values of an employee's records while a commit runs: side 'B' before the commit's writes
-- (the journal compares the records with them after the writes). A value is its record's key and
-- the number of its table and column (item, as KVT_PaycheckBalanceValues numbers them). Rows live
-- only inside the commit's transaction.
CREATE TABLE dbo.EPayHistBalanceNote (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    side varchar(1) NOT NULL,
    item int NOT NULL,
    keyValue varchar(40) NOT NULL,
    numberValue float NULL,
    dateValue datetime NULL,
    textValue varchar(255) NULL
)
GO
CREATE INDEX IX_EPayHistBalanceNote_Employee ON dbo.EPayHistBalanceNote (co, id, side)
GO

-- The values a commit may move on an employee's records, one row per record and column, each in
-- the kind the journal keeps it (a number as float, a date, a text of at most 255 characters);
-- item numbers the table and column, 1 to 12 (literals: a sum would be checked for overflow).
-- Written once for the notes before the commit and the comparison after it.
CREATE FUNCTION dbo.KVT_PaycheckBalanceValues (@co varchar(10), @id varchar(10))
RETURNS TABLE
AS
RETURN (
    SELECT k.n AS item, 'EDed' AS tableName, r.GUIDFIELD AS keyValue, k.columnName AS columnName,
           CASE k.n WHEN 1 THEN CONVERT(float, r.paidTowardsGoal) WHEN 2 THEN CONVERT(float, r.arrear) END AS numberValue,
           CASE k.n WHEN 3 THEN r.lastDate WHEN 4 THEN r.prenoteDate END AS dateValue,
           CONVERT(varchar(255), NULL) AS textValue
    FROM EDed r
    INNER JOIN (SELECT 1 AS n, 'paidTowardsGoal' AS columnName UNION ALL SELECT 2, 'arrear'
                UNION ALL SELECT 3, 'lastDate' UNION ALL SELECT 4, 'prenoteDate') k ON 1 = 1
    WHERE r.co = @co AND r.ID = @id
    UNION ALL
    SELECT k.n, 'EFringe', r.GUIDFIELD, k.columnName,
           CASE k.n WHEN 5 THEN CONVERT(float, r.paidTowardsGoal) END, CASE k.n WHEN 6 THEN r.lastDate END,
           CONVERT(varchar(255), NULL)
    FROM EFringe r
    INNER JOIN (SELECT 5 AS n, 'paidTowardsGoal' AS columnName UNION ALL SELECT 6, 'lastDate') k ON 1 = 1
    WHERE r.co = @co AND r.ID = @id
    UNION ALL
    SELECT k.n, 'EAutoPay', r.guidfield, k.columnName,
           CASE k.n WHEN 7 THEN CONVERT(float, r.paidTowardsGoal) END, CASE k.n WHEN 8 THEN r.lastDate END,
           CONVERT(varchar(255), NULL)
    FROM EAutoPay r
    INNER JOIN (SELECT 7 AS n, 'paidTowardsGoal' AS columnName UNION ALL SELECT 8, 'lastDate') k ON 1 = 1
    WHERE r.co = @co AND r.ID = @id
    UNION ALL
    SELECT k.n, 'EIns', r.EINSID, k.columnName, CONVERT(float, NULL),
           CASE k.n WHEN 9 THEN r.lastDate WHEN 11 THEN r.prenoteDate END,
           CASE k.n WHEN 10 THEN CONVERT(varchar(255), r.lastPlanType) END
    FROM EIns r
    INNER JOIN (SELECT 9 AS n, 'lastDate' AS columnName UNION ALL SELECT 10, 'lastPlanType'
                UNION ALL SELECT 11, 'prenoteDate') k ON 1 = 1
    WHERE r.co = @co AND r.ID = @id
    UNION ALL
    SELECT 12, 'EDirDep', guidfield, 'prenoteDate', CONVERT(float, NULL), prenoteDate,
           CONVERT(varchar(255), NULL)
    FROM EDirDep WHERE co = @co AND ID = @id
)
GO

-- Notes the values of the employee's records on one side: one statement whatever the number of
-- records (a commit on a database server pays for each statement it sends). No note of the
-- employee is there to clear first: a commit notes its values once, in its own transaction, and
-- either journals them, which takes every note of the employee away, or rolls back, which takes
-- the notes back with the rest of its writes; so no note outlives the transaction that wrote it.
CREATE PROCEDURE dbo.KVT_PaycheckBalances_Note
    @co varchar(10),
    @id varchar(10),
    @side varchar(1)
AS
BEGIN
    INSERT INTO EPayHistBalanceNote (co, id, side, item, keyValue, numberValue, dateValue, textValue)
        SELECT @co, @id, @side, v.item, v.keyValue, v.numberValue, v.dateValue, v.textValue
        FROM dbo.KVT_PaycheckBalanceValues(@co, @id) v
END
GO

-- Journals under the paycheck @trans every value of the employee's records that differs now from
-- its value noted before the commit's writes (side 'B'); the notes of the employee go.
CREATE PROCEDURE dbo.KVT_PaycheckBalances_Journal
    @co varchar(10),
    @id varchar(10),
    @trans varchar(40)
AS
BEGIN
    INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber, oldDate, newDate,
                                 oldText, newText)
        SELECT @trans, a.tableName, a.keyValue, a.columnName, b.numberValue, a.numberValue, b.dateValue, a.dateValue,
               b.textValue, a.textValue
        FROM dbo.KVT_PaycheckBalanceValues(@co, @id) a
        LEFT JOIN EPayHistBalanceNote b ON b.co = @co AND b.id = @id AND b.side = 'B'
            AND b.item = a.item AND b.keyValue = a.keyValue
        WHERE ISNULL(b.side, '') = 'B'
          AND ((a.numberValue IS NULL AND b.numberValue IS NOT NULL)
           OR (a.numberValue IS NOT NULL AND b.numberValue IS NULL) OR a.numberValue <> b.numberValue
           OR (a.dateValue IS NULL AND b.dateValue IS NOT NULL)
           OR (a.dateValue IS NOT NULL AND b.dateValue IS NULL) OR a.dateValue <> b.dateValue
           OR ISNULL(a.textValue, '') <> ISNULL(b.textValue, ''))
    DELETE FROM EPayHistBalanceNote WHERE co = @co AND id = @id
END
GO
