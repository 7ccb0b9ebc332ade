-- An employee's benefit records: insurance enrolments, COBRA events and the yearly and monthly
-- health-coverage figures. Each row belongs to one employee through co and ID.

-- An insurance enrolment of an employee: the plan's code and dates, overrides of the plan's
-- amounts, the amounts the last recalculation stored, and the third-party accounts that receive the
-- premiums.
CREATE TABLE dbo.EIns (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    icode varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    s125 int NULL,
    ovContribution int NULL,
    ovERContribution float NULL,
    ovERContributionMax float NULL,
    ovPremium int NULL,
    ovPremiumAmount float NULL,
    isOnCobra int NULL,
    cobraAdminFee float NULL,
    deduct int NULL,
    ovDepPlan varchar(255) NULL,
    ovDedFreqCalc varchar(255) NULL,
    lastDate datetime NULL,
    arrear float NULL,
    priority int NULL,
    lastPlanType varchar(255) NULL,
    physician varchar(255) NULL,
    calculatedDeduction float NULL,
    calculatedDeductionDate datetime NULL,
    calculatedCoverage float NULL,
    calculatedContribution float NULL,
    calculatedAnnualPremium float NULL,
    ovCoverage int NULL,
    ovCoverageAmount float NULL,
    bankAccount3rdParty varchar(255) NULL,
    bankTransit3rdParty varchar(255) NULL,
    prenoteDate datetime NULL,
    bankChecking int NULL,
    bankAccount3rdPartyER varchar(255) NULL,
    bankTransit3rdPartyER varchar(255) NULL,
    same3rdPartyAccount int NULL,
    bankCheckingER int NULL,
    isCobra int NULL,
    insPlanID varchar(255) NULL,
    insType varchar(255) NULL,
    EINSID uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EIns_Employee ON dbo.EIns (co, ID)
GO

-- A COBRA qualifying event of an employee.
CREATE TABLE dbo.ECobraEvent (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    eventDate datetime NULL,
    cobraBeginDate datetime NULL,
    cobraEndDate datetime NULL,
    cobraEvent varchar(255) NULL,
    notes varchar(max) NULL,
    eventStatus varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECobraEvent_Employee ON dbo.ECobraEvent (co, ID)
GO

-- An employee's yearly health-coverage offer: cost and offer code per month, safe-harbour codes and
-- the state of its electronic filing.
CREATE TABLE dbo.EmployeeACACoverage (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    IsCorrection int NULL,
    Month1Cost float NULL,
    Month1CoverageCode varchar(255) NULL,
    Month2Cost float NULL,
    Month2CoverageCode varchar(255) NULL,
    Month3Cost float NULL,
    Month3CoverageCode varchar(255) NULL,
    Month4Cost float NULL,
    Month4CoverageCode varchar(255) NULL,
    Month5Cost float NULL,
    Month5CoverageCode varchar(255) NULL,
    Month6Cost float NULL,
    Month6CoverageCode varchar(255) NULL,
    Month7Cost float NULL,
    Month7CoverageCode varchar(255) NULL,
    Month8Cost float NULL,
    Month8CoverageCode varchar(255) NULL,
    Month9Cost float NULL,
    Month9CoverageCode varchar(255) NULL,
    Month10Cost float NULL,
    Month10CoverageCode varchar(255) NULL,
    Month11Cost float NULL,
    Month11CoverageCode varchar(255) NULL,
    Month12Cost float NULL,
    Month12CoverageCode varchar(255) NULL,
    SelfInsured int NULL,
    Year int NULL,
    AllowRecalc int NULL,
    Month1SafeHarborCode varchar(255) NULL,
    Month2SafeHarborCode varchar(255) NULL,
    Month3SafeHarborCode varchar(255) NULL,
    Month4SafeHarborCode varchar(255) NULL,
    Month5SafeHarborCode varchar(255) NULL,
    Month6SafeHarborCode varchar(255) NULL,
    Month7SafeHarborCode varchar(255) NULL,
    Month8SafeHarborCode varchar(255) NULL,
    Month9SafeHarborCode varchar(255) NULL,
    Month10SafeHarborCode varchar(255) NULL,
    Month11SafeHarborCode varchar(255) NULL,
    Month12SafeHarborCode varchar(255) NULL,
    SubmissionID int NULL,
    RecordID int NULL,
    EFileProcess int NULL,
    AllowRecalc1 int NULL,
    IsCorrection1 int NULL,
    SelfInsured1 int NULL,
    AllowRecalc2 int NULL,
    IsCorrection2 int NULL,
    SelfInsured2 int NULL,
    AllowRecalc3 int NULL,
    IsCorrection3 int NULL,
    SelfInsured3 int NULL,
    AllowRecalc4 int NULL,
    IsCorrection4 int NULL,
    SelfInsured4 int NULL,
    AllowRecalc5 int NULL,
    IsCorrection5 int NULL,
    SelfInsured5 int NULL,
    AllowRecalc6 int NULL,
    IsCorrection6 int NULL,
    SelfInsured6 int NULL,
    AllowRecalc7 int NULL,
    IsCorrection7 int NULL,
    SelfInsured7 int NULL,
    AllowRecalc8 int NULL,
    IsCorrection8 int NULL,
    SelfInsured8 int NULL,
    AllowRecalc9 int NULL,
    IsCorrection9 int NULL,
    SelfInsured9 int NULL,
    AllowRecalc10 int NULL,
    IsCorrection10 int NULL,
    SelfInsured10 int NULL,
    AllowRecalc11 int NULL,
    IsCorrection11 int NULL,
    SelfInsured11 int NULL,
    AllowRecalc12 int NULL,
    IsCorrection12 int NULL,
    SelfInsured12 int NULL,
    IsEFiled int NULL,
    CoverageGuid uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeACACoverage_Employee ON dbo.EmployeeACACoverage (co, id)
GO

-- An employee's monthly affordability figures for the coverage offer.
CREATE TABLE dbo.EmployeeACAAffordability (
    ActCoverageCode varchar(255) NULL,
    ActCoverageCost float NULL,
    ActCoverageLevel varchar(255) NULL,
    AffordabilityNote varchar(max) NULL,
    AllowRecalc int NULL,
    CalcMethod varchar(255) NULL,
    co varchar(10) NOT NULL,
    DeclinedCoverage int NULL,
    Exclude int NULL,
    ExcludeCode varchar(255) NULL,
    ExcludeNote varchar(max) NULL,
    FITW_Wages float NULL,
    FTENote varchar(max) NULL,
    GrossPay float NULL,
    HoursWorked float NULL,
    id varchar(10) NOT NULL,
    IsAffordable int NULL,
    IsFTE int NULL,
    MinCoverageCode varchar(255) NULL,
    MinCoverageCost float NULL,
    Month int NULL,
    OfferedInsurance int NULL,
    PayPeriods int NULL,
    Year int NULL,
    ThirdPartyInsuranceOffered int NULL,
    ThirdPartyInsuranceSource varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeACAAffordability_Employee ON dbo.EmployeeACAAffordability (co, id)
GO
