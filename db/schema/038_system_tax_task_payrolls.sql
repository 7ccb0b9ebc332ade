-- The payrolls the tax tasks know of: one row each time a company's payroll is finished, with the
-- payroll's check date and when it was finished, so that the tax tasks find the periods a company
-- has paid wages in. note is the text the finishing step passes (empty from the payroll run).
CREATE TABLE dbo.STaxTaskPayroll (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    co varchar(10) NOT NULL,
    checkDate datetime NOT NULL,
    finished datetime NOT NULL DEFAULT (getdate()),
    note varchar(200) NULL
)
GO
CREATE INDEX ix_STaxTaskPayroll_co_checkDate ON dbo.STaxTaskPayroll (co, checkDate)
GO
