-- The transmittals (the W-3 and the 1096): the storeroom job class that files their output in a
-- company's report archive, and the form stocks their pages are aligned by.

-- Files copied into a company's storeroom (the report archive of the installation's "Storeroom"
-- service) are jobs of the class "Storeroom", which the job system runs itself.
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'Storeroom', 'VoskJobs.Storeroom', 'Files filed in a company''s storeroom'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'Storeroom')
GO

-- The form stocks by code, with the four origins of a sheet in thousandths of an inch: the
-- W-3 takes the first as its text origin and the second as its picture's, the 1096 the first and
-- the fourth. The W-2 print run keeps the same table with its further columns; a database that
-- has it already keeps it.
IF OBJECT_ID('dbo.SW2Stock') IS NULL
CREATE TABLE dbo.SW2Stock (
    stockCode varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    offsetX0 int NOT NULL DEFAULT 0,
    offsetY0 int NOT NULL DEFAULT 0,
    offsetX1 int NOT NULL DEFAULT 0,
    offsetY1 int NOT NULL DEFAULT 0,
    offsetX2 int NOT NULL DEFAULT 0,
    offsetY2 int NOT NULL DEFAULT 0,
    offsetX3 int NOT NULL DEFAULT 0,
    offsetY3 int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
