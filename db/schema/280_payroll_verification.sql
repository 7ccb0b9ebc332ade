-- What the verification of a payroll and the SQL hooks read and write: the synchronisation
-- sites a company is sent to with their product versions, the deduction codes' override locks,
-- the verification record of a calendar entry per verification job, and the SQL text of the
-- installation's processing objects.

-- The sites this database synchronises with (upstream 1: the site above; 0: a site below), and
-- per company the product version each runs.
IF OBJECT_ID('dbo.SSyncDbInfo') IS NULL
CREATE TABLE dbo.SSyncDbInfo (
    serverId varchar(40) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    upstream int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
IF OBJECT_ID('dbo.SSyncDbDetail') IS NULL
CREATE TABLE dbo.SSyncDbDetail (
    ServerId varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    productVersion varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (ServerId, co)
)
GO

-- Compares two dotted version texts part by part as numbers ("3.10" is newer than "3.9"; a
-- missing or empty part is 0): -1 when the first is older, 1 when it is newer, 0 when they are
-- equal. The pre-process verification compares by the same rule in the step
-- (CompareVersions, procpayroll/run/SqlTests.h); a test holds the two to one table of pairs.
IF OBJECT_ID('dbo.KVT_CompareRev') IS NOT NULL DROP FUNCTION dbo.KVT_CompareRev
GO
CREATE FUNCTION dbo.KVT_CompareRev (@first varchar(40), @second varchar(40)) RETURNS int
AS
BEGIN
    DECLARE @a varchar(41), @b varchar(41), @pa int, @pb int, @na bigint, @nb bigint
    SET @a = ISNULL(@first, '') + '.'
    SET @b = ISNULL(@second, '') + '.'
    -- Every part of the longer text is compared: each pass takes one part off both texts.
    WHILE @a <> '' OR @b <> ''
    BEGIN
        SET @pa = CHARINDEX('.', @a)
        SET @pb = CHARINDEX('.', @b)
        SET @na = CASE WHEN @pa > 1 THEN CAST(LEFT(@a, @pa - 1) AS bigint) ELSE 0 END
        SET @nb = CASE WHEN @pb > 1 THEN CAST(LEFT(@b, @pb - 1) AS bigint) ELSE 0 END
        IF @na < @nb RETURN -1
        IF @na > @nb RETURN 1
        SET @a = CASE WHEN @pa > 0 THEN SUBSTRING(@a, @pa + 1, 41) ELSE '' END
        SET @b = CASE WHEN @pb > 0 THEN SUBSTRING(@b, @pb + 1, 41) ELSE '' END
    END
    RETURN 0
END
GO

