-- Brings an older database up to date: the columns that db/schema/230_tax_liabilities.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

BEGIN TRY ALTER TABLE dbo.CTaxLiability ADD transtype varchar(2) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxLiability ADD liabilityDate datetime NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxLiability ADD process int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTaxLiability ADD taxable money NULL END TRY BEGIN CATCH END CATCH
-- The order the step walks a payroll's liabilities in: the order they were written.
BEGIN TRY ALTER TABLE dbo.CTaxLiability ADD seq int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD depositFrequency varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD noRecompute int NOT NULL DEFAULT 1 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD quarterLimit int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- The company's services: the level a service is taken at ("Full" for a tax service whose
-- bureau holds the company's tax money in escrow).
BEGIN TRY ALTER TABLE dbo.CService ADD serviceLevel varchar(20) NULL END TRY BEGIN CATCH END CATCH
-- Transfer set-ups: the account the money goes to (a bureau's account when the bureau holds it),
-- beside accountId, the account it is drawn from.
BEGIN TRY ALTER TABLE dbo.CTransfer ADD destinationAccountId varchar(36) NULL END TRY BEGIN CATCH END CATCH
-- How the liability step computes the amount of a tax whose table entry ("N/A") says so: "D" the
-- tax's positive labor-distribution amounts of the payroll, "U" a rate per hour above a
-- quarterly limit of hours (rate in units of 0.00001, limit in wageLimit), "V" the amount as
-- stored; empty or any other value the taxable wages times the company's rate.
BEGIN TRY ALTER TABLE dbo.STaxTable ADD liabilityCalc varchar(2) NULL END TRY BEGIN CATCH END CATCH
