-- Brings an older database up to date: the table of the service bureau's new-hire files that
-- db/schema/410_new_hire.sql makes (see there). Made only when the database lacks it, so the file
-- can run again; the shape test of tests/db holds it to the schema file's.
IF OBJECT_ID('dbo.SNewHireBatch') IS NULL
CREATE TABLE dbo.SNewHireBatch (
    fileName varchar(400) NOT NULL PRIMARY KEY,
    batch datetime NOT NULL,
    setupCode varchar(20) NULL,
    co varchar(10) NULL,
    hires int NOT NULL DEFAULT 0,
    properties text NULL,
    job varchar(40) NULL,
    created datetime NOT NULL DEFAULT (getdate())
)
GO
