-- The COBRA election items and the dependents covered under them, and the benefit packages'
-- item statuses and their log.
-- ECobraElectionSettingDetail: an item of an event's election, one of the company's codes named by
--   det ("E", "D", "T") and detCode; cobraEventID is the event's GUIDFIELD.
-- ECobraInsCoveredDep: a dependent (dependentID, among the employee's dependents) covered under an
--   election item; cobraElectionID is the item's GUIDFIELD.
-- EBenefitPackageStatusDetail / EBenefitPackageStatusLog: an item of a package and its history;
--   PACKAGEGUID is the package's PACKAGEGUID.
CREATE TABLE dbo.ECobraElectionSettingDetail (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    det varchar(1) NULL,
    detCode varchar(20) NULL,
    notes varchar(max) NULL,
    benefitType varchar(60) NULL,
    status varchar(30) NULL,
    entityGuidfield varchar(40) NULL,
    cobraEventID varchar(40) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECobraElectionSettingDetail_Event ON dbo.ECobraElectionSettingDetail (cobraEventID)
GO

CREATE TABLE dbo.ECobraInsCoveredDep (
    cobraElectionID varchar(40) NULL,
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    dependentID varchar(20) NULL,
    cobraStatus varchar(30) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECobraInsCoveredDep_Election ON dbo.ECobraInsCoveredDep (cobraElectionID)
GO

CREATE TABLE dbo.EBenefitPackageStatusLog (
    PACKAGEGUID varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    ItemDet varchar(1) NULL,
    ItemCode varchar(20) NULL,
    ItemSubCode varchar(20) NULL,
    ItemStatus int NULL,
    EventType varchar(60) NULL,
    EventDate datetime NULL,
    EffectiveDate datetime NULL,
    DeclineReason varchar(255) NULL,
    Notes varchar(max) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EBenefitPackageStatusLog_Package ON dbo.EBenefitPackageStatusLog (PACKAGEGUID)
GO
