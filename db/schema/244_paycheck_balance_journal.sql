-- The journal of the balances a commit moved (the notes and the values of 205): every value of
-- the employee's records after the commit's writes that differs from its note before them. The
-- values drive the join: a LEFT JOIN to the notes, the note required by ISNULL(b.side, '') (a
-- plain test of a note's column would let a database server make it an inner join again). As an
-- inner join, a server that took the few notes for one row read every record of the employee
-- again for each note (about a millisecond a paycheck, more than any other statement of a
-- commit); now it reads them once, and the embedded database does a little less work too.

-- The procedure is dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/244_paycheck_balance_journal.sql

IF OBJECT_ID('dbo.KVT_PaycheckBalances_Journal') IS NOT NULL
    DROP PROCEDURE dbo.KVT_PaycheckBalances_Journal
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
            AND b.tableName = a.tableName AND b.keyValue = a.keyValue AND b.columnName = a.columnName
        WHERE ISNULL(b.side, '') = 'B'
          AND ((a.numberValue IS NULL AND b.numberValue IS NOT NULL)
           OR (a.numberValue IS NOT NULL AND b.numberValue IS NULL) OR a.numberValue <> b.numberValue
           OR (a.dateValue IS NULL AND b.dateValue IS NOT NULL)
           OR (a.dateValue IS NOT NULL AND b.dateValue IS NULL) OR a.dateValue <> b.dateValue
           OR ISNULL(a.textValue, '') <> ISNULL(b.textValue, ''))
    DELETE FROM EPayHistBalanceNote WHERE co = @co AND id = @id
END
GO
