-- What a new insurance enrolment's coverage start and a covered person's relationship class read.
-- CInsPlan.coverageStartRule: the plan's waiting rule, from the employee's service date ("HireDate",
--   "90Days", "3Months", "FirstOfMonth3Months", "FirstOfMonth", "January1st",
--   "FirstOfMonth30Days", "FirstOfMonth60Days", "FirstOfMonth90Days", "EligibilityDate",
--   "EligibilityDateCalc").
-- SRelationship: the installation's relationship codes of dependents, each with the class it
--   stands for ("Spouse", "Child" or another); an empty table leaves every code standing for
--   itself.
ALTER TABLE dbo.CInsPlan ADD coverageStartRule varchar(30) NULL
GO

CREATE TABLE dbo.SRelationship (
    code varchar(10) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    relationshipClass varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- CInsPlan.premiumFunction: the script expression that prices a plan of premium basis "C".
-- CInsPlanContribution: the employer's monthly contribution by coverage level, from an age on, for
--   a plan whose erContributionBasis is "Table" and whose erContribution is 0; the columns and
--   the band rule are CInsPlanCost's.
ALTER TABLE dbo.CInsPlan ADD premiumFunction varchar(1000) NULL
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
