-- The change log of the set-up tables a payroll deletion can roll back: one row per changed column
-- of a row, naming the row by its key column and value and keeping the value the column held
-- before the change. Rows older than the rotation's horizon move to SChangeLogHistory, so the
-- live log that writers append to stays short; a rollback reads both.
CREATE TABLE dbo.SChangeLog (
    logId int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    co varchar(10) NOT NULL,
    tableName varchar(60) NOT NULL,
    keyColumn varchar(60) NOT NULL,
    keyValue varchar(60) NOT NULL,
    columnName varchar(60) NOT NULL,
    oldValue varchar(4000) NULL,
    changed datetime NOT NULL DEFAULT (getdate())
)
GO
CREATE INDEX IX_SChangeLog_table ON dbo.SChangeLog (co, tableName, changed)
GO

CREATE TABLE dbo.SChangeLogHistory (
    logId int NOT NULL PRIMARY KEY,
    co varchar(10) NOT NULL,
    tableName varchar(60) NOT NULL,
    keyColumn varchar(60) NOT NULL,
    keyValue varchar(60) NOT NULL,
    columnName varchar(60) NOT NULL,
    oldValue varchar(4000) NULL,
    changed datetime NOT NULL,
    rotated datetime NOT NULL DEFAULT (getdate())
)
GO

-- Moves the log's rows older than @days days into the history.
CREATE PROCEDURE dbo.KVT_RotateLogChanges
    @days int = 90
AS
BEGIN
    DECLARE @horizon datetime
    SET @horizon = DATEADD(day, -@days, getdate())
    BEGIN TRAN
    INSERT INTO SChangeLogHistory (logId, co, tableName, keyColumn, keyValue, columnName, oldValue, changed)
        SELECT logId, co, tableName, keyColumn, keyValue, columnName, oldValue, changed FROM SChangeLog
        WHERE changed < @horizon
    DELETE FROM SChangeLog WHERE changed < @horizon
    COMMIT TRAN
END
GO

-- Undoes the logged changes of @table for company @co made from @from through @thru, newest first
-- (from the live log and its history), each column getting back the value it held before; only
-- the rows whose @keyColumn holds @keyValue when that is not empty. An undone change leaves the
-- log. Only the tables a deletion rolls back are accepted, since the table's name becomes part of
-- the statement.
CREATE PROCEDURE dbo.DunMarsh_Rollback_Changes
    @co varchar(10),
    @table varchar(60),
    @from varchar(30),
    @thru varchar(30),
    @keyColumn varchar(60),
    @keyValue varchar(60)
AS
BEGIN
    IF @table NOT IN ('EFringe', 'EDirDep', 'EDed', 'EAutoPay', 'EAccr', 'EAccrBankBalance', 'CInfo',
                      'CCalendarDetail', 'CCalendar', 'CAgency', 'CBillingDetail', 'CProcessingObject',
                      'CEmployeeEligibility', 'SBankAccountDetail')
    BEGIN
        RAISERROR('Changes of table %s cannot be rolled back', 16, 1, @table)
        RETURN
    END
    DECLARE @id int, @src int, @k varchar(60), @v varchar(60), @c varchar(60), @old varchar(4000), @sql varchar(8000)
    DECLARE changes CURSOR LOCAL FOR
        SELECT logId, 0 AS src, keyColumn, keyValue, columnName, oldValue FROM SChangeLog
        WHERE co = @co AND tableName = @table AND changed >= @from AND changed <= @thru
            AND (@keyValue = '' OR (keyColumn = @keyColumn AND keyValue = @keyValue))
        UNION ALL
        SELECT logId, 1 AS src, keyColumn, keyValue, columnName, oldValue FROM SChangeLogHistory
        WHERE co = @co AND tableName = @table AND changed >= @from AND changed <= @thru
            AND (@keyValue = '' OR (keyColumn = @keyColumn AND keyValue = @keyValue))
        ORDER BY logId DESC
    OPEN changes
    FETCH NEXT FROM changes INTO @id, @src, @k, @v, @c, @old
    WHILE @@FETCH_STATUS = 0
    BEGIN
        SET @sql = 'UPDATE ' + @table + ' SET [' + REPLACE(@c, ']', ']]') + '] = '
            + CASE WHEN @old IS NULL THEN 'NULL' ELSE '''' + REPLACE(@old, '''', '''''') + '''' END
            + ' WHERE [' + REPLACE(@k, ']', ']]') + '] = ''' + REPLACE(@v, '''', '''''') + ''''
        EXEC (@sql)
        IF @src = 0
            DELETE FROM SChangeLog WHERE logId = @id
        ELSE
            DELETE FROM SChangeLogHistory WHERE logId = @id
        FETCH NEXT FROM changes INTO @id, @src, @k, @v, @c, @old
    END
    CLOSE changes
    DEALLOCATE changes
END
GO
