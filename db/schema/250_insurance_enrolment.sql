
CREATE TABLE dbo.SRelationship (
    code varchar(10) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    relationshipClass varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.CInsPlanContribution (
    co varchar(10) NOT NULL,
    icode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    minAge int NOT NULL DEFAULT 0,
    employee float NOT NULL DEFAULT 0,
    spouse float NOT NULL DEFAULT 0,
    child float NOT NULL DEFAULT 0,
    family float NOT NULL DEFAULT 0,
    custom1 float NOT NULL DEFAULT 0,
    custom2 float NOT NULL DEFAULT 0,
    custom3 float NOT NULL DEFAULT 0,
    custom4 float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, icode, startDate, minAge)
)
GO
