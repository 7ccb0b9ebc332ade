-- Brings an older database up to date: the columns that db/schema/202_payroll_delete.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- Columns the deletion reads that the paycheck and company set-ups add as well: the run that
-- last touched a detail line as an agency payment, the kind of an earning code ("MemoTipAlloc"
-- for memo tip allocations) and a paycheck's cost centres and job. Each is added only when the
-- table does not have it yet.
BEGIN TRY ALTER TABLE dbo.EPayHistDetail ADD agencyProcess int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD earnType varchar(30) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EPayHist ADD cc1 varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EPayHist ADD cc2 varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EPayHist ADD cc3 varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EPayHist ADD cc4 varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EPayHist ADD cc5 varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.EPayHist ADD jobCode varchar(20) NULL END TRY BEGIN CATCH END CATCH
