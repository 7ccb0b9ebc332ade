-- Brings an older database up to date: the columns that db/schema/122_insurance_plan_pricing.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- What an employee's insurance enrolment reads of its company plan to price and spread it.
-- premiumBasis: "A"/"M"/"W" coverage from salary per year/month/week priced at the plan's cost,
--   "S" a rate per 1,000 of annual salary, any other value a tier rate of the premium table
--   (CInsPlanRate); for "FSA"/"DepCare" plans "M" and "W" give 12 and 52 elections a year.
-- The per-period spreading method is the plan's spreadMethod.
-- coverageEndRule: "" the enrolment's end date, "EndOfMonth" the end of the termination month,
--   "TermDate" the termination date, for a terminated employee.
-- ageDate: the plan's age reference date; ageAsOfJanuary1 1: ages are taken on January 1.
-- erContributionBasis: "Flat", "Salary", "Premium" (or empty), "Table"; erContribution is a percent
--   for "Salary"/"Premium" and an amount for "Flat"/"Table"; erContributionMax caps the monthly
--   contribution (0: none). maximumSalary caps the salary coverage and contributions are based on.
-- coveragePercent: coverage as a percent of salary (0: 100); coverageRoundTo/coverageRoundMode:
--   rounding of salary coverage to a multiple (0: none; mode 0 nearest, 1 up, 2 down).
-- minimumAmount/maximumAmount: annual bounds of coverage and of an FSA/DepCare election (0: none).
-- multipleChildren 0: two or more covered children bill the family tier.
-- bankAccountRequired 1: the enrolment must carry the payee's bank account.
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD premiumBasis varchar(1) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD coverageEndRule varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD ageDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD ageAsOfJanuary1 int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD erContributionBasis varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD erContribution float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD erContributionMax float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD maximumSalary float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD coveragePercent float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD coverageRoundTo int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD coverageRoundMode int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD minimumAmount float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD maximumAmount float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD multipleChildren int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD custom1Label varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD custom2Label varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD custom3Label varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD custom4Label varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD bankAccountRequired int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
