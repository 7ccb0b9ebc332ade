-- Brings an older database up to date: the table of file ID modifiers that
-- db/schema/239_ach_file_modifiers.sql makes (see there). Made only when the database lacks it,
-- so the file can run again; the shape test of tests/db holds it to the schema file's.
IF OBJECT_ID('dbo.SAchFileModifier') IS NULL
CREATE TABLE dbo.SAchFileModifier (
    immediateOrigin varchar(10) NOT NULL,
    creationDate datetime NOT NULL,
    fileIdModifier varchar(1) NOT NULL,
    achBatch varchar(40) NOT NULL,
    taken datetime NOT NULL DEFAULT (getdate()),
    PRIMARY KEY (immediateOrigin, creationDate, fileIdModifier)
)
GO
