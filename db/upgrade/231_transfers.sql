-- Brings an older database up to date: the columns that db/schema/231_transfers.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- Transfer set-ups: the date rule ("Due-2": two banking days before the due date, "+1": one
-- banking day after the date, "Due": the due date itself; the date is then moved back past days
-- the banks are closed), the method ("ACH", "None" for no transfer check, anything else a printed
-- check), and the override flag and method the agency transfers read.
BEGIN TRY ALTER TABLE dbo.CTransfer ADD dateRule varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTransfer ADD method varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTransfer ADD overrideFlag int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTransfer ADD overrideMethod varchar(20) NULL END TRY BEGIN CATCH END CATCH
-- A payroll whose money the bureau does not move (1: blocked); a run type with overridesBlocks
-- set decides with its own flag instead.
BEGIN TRY ALTER TABLE dbo.CCalendar ADD transfersBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SPayrollRunType ADD transfersBlocked int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- Transfer checks (checkType 'Transfer', code the transfer's kind, status 'P' printed or 'Z' sent
-- by ACH, bankAccount the paying account): the payee's city, state and zip, the ACH and check
-- shares of the amount, the account an ACH credit goes to, the method, the memo and a note.
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD payeeCity varchar(40) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD payeeState varchar(2) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD payeeZip varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD achAmount money NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD checkAmount money NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD achAccountId varchar(36) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD paymentMethod varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD memo varchar(1000) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CMiscCheckHist ADD note varchar(200) NULL END TRY BEGIN CATCH END CATCH
