-- What a payroll's accrual roll-over changed on the bank rows it found: the hours valued anew from
-- the bank's dollars at the employee's hourly rate, and the hours trimmed to the code's bank
-- maximum. Each row holds what was taken out of one bank row (negative when hours were added), by
-- the bank row's identity and the payroll's process number; the accrual's history holds the same
-- change as a "2C" row, so that history and balance agree. A payroll's deletion puts these amounts
-- back on their bank rows and deletes the rows here.
--
-- The table is made when missing and its index dropped when present and made again, so this file
-- also brings an existing database up to date: vosk-sql [--dsn NAME] db/schema/247_accrual_bank_changes.sql

IF OBJECT_ID('dbo.EAccrBankChange') IS NULL
CREATE TABLE dbo.EAccrBankChange (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    Bcode varchar(10) NULL,
    process int NULL,
    bankGuid uniqueidentifier NOT NULL,
    hours float NULL,
    dollars float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
DROP INDEX IF EXISTS IX_EAccrBankChange_co_process ON dbo.EAccrBankChange
GO
CREATE INDEX IX_EAccrBankChange_co_process ON dbo.EAccrBankChange (co, process)
GO
