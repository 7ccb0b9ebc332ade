
-- The dependents an insurance enrolment covers, each for a span of dates; dependentID is the
-- employee's dependent record (EDep).
CREATE TABLE dbo.EInsCoveredDep (
    EINSID uniqueidentifier NOT NULL,
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    dependentID varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EInsCoveredDep_Enrolment ON dbo.EInsCoveredDep (EINSID)
GO
