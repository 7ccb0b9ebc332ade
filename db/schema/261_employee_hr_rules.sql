-- The HR records' remaining tables: the beneficiaries of an insurance enrolment and the dated
-- events of a family and medical leave case; and of the company component, its training codes and
-- its choice of the period over which family and medical leave hours are counted.

-- A beneficiary of an insurance enrolment: one of the employee's people (EDep, by dependentID),
-- with a coverage type and a percentage share, for a span of dates.
CREATE TABLE dbo.EInsBeneficiary (
    EINSID uniqueidentifier NOT NULL,
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    dependentID varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    coverageType varchar(255) NULL,
    percentage float NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EInsBeneficiary_Enrolment ON dbo.EInsBeneficiary (EINSID)
GO

-- An event of a family and medical leave case; fmlaID is the case's GUIDFIELD.
CREATE TABLE dbo.EFamilyMedicalLeaveEvents (
    co varchar(10) NULL,
    ID varchar(10) NULL,
    eventType varchar(255) NULL,
    effectiveDate datetime NULL,
    notes varchar(max) NULL,
    fmlaID varchar(40) NULL,
    dueDate datetime NULL,
    completionDate datetime NULL,
    checkNumber varchar(255) NULL,
    amount float NULL,
    applied int NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EFamilyMedicalLeaveEvents_Case ON dbo.EFamilyMedicalLeaveEvents (fmlaID)
GO


-- A company's training code: the category, and the description where a training has none, that a
-- training of that code takes when its code or category changes.
CREATE TABLE dbo.CTrainingCode (
    co varchar(10) NOT NULL,
    trainingCode varchar(255) NOT NULL,
    description varchar(255) NULL,
    category varchar(255) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, trainingCode)
)
GO
