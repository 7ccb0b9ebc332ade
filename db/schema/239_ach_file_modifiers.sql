-- The file ID modifiers of the NACHA files made: a bank takes a second file with the same
-- immediate origin, creation date and modifier for a duplicate of the first, so each file of a
-- day takes the next free one of A to Z, then 0 to 9; a 37th file of the day is refused. The
-- primary key makes two ACH file steps running at once take different ones (the loser of a race
-- fails its insert and takes the next). A batch written again on the same day keeps the modifier
-- it took: it is the same file, and a bank that has the first must see the second as its copy.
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
