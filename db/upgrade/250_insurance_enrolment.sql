-- Brings an older database up to date: the columns that db/schema/250_insurance_enrolment.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- What a new insurance enrolment's coverage start and a covered person's relationship class read.
-- CInsPlan.coverageStartRule: the plan's waiting rule, from the employee's service date ("HireDate",
--   "90Days", "3Months", "FirstOfMonth3Months", "FirstOfMonth", "January1st",
--   "FirstOfMonth30Days", "FirstOfMonth60Days", "FirstOfMonth90Days", "EligibilityDate",
--   "EligibilityDateCalc").
-- SRelationship: the installation's relationship codes of dependents, each with the class it
--   stands for ("Spouse", "Child" or another); an empty table leaves every code standing for
--   itself.
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD coverageStartRule varchar(30) NULL END TRY BEGIN CATCH END CATCH
-- CInsPlan.premiumFunction: the script expression that prices a plan of premium basis "C".
-- CInsPlanContribution: the employer's monthly contribution by coverage level, from an age on, for
--   a plan whose erContributionBasis is "Table" and whose erContribution is 0; the columns and
--   the band rule are CInsPlanCost's.
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD premiumFunction varchar(1000) NULL END TRY BEGIN CATCH END CATCH
