-- Brings an older database up to date: the columns that db/schema/123_insurance_plan_cost_credit.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

BEGIN TRY ALTER TABLE dbo.CInsPlan ADD coverageUnit float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD subtractCredit int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD maximumChildren int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD maximumChildAge int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlan ADD familyLabel varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD employee_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD spouse_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD child_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD family_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD custom1_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD custom2_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD custom3_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CInsPlanRate ADD custom4_2 float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
