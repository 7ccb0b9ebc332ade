-- A company's bank reconciliation records: the checks, deposits and adjustments of its bank
-- accounts and whether the bank cleared them. gl1 is the kind (1 deposit, 2 adjustment, 3 check),
-- gl2 the source (1 payroll, 2 miscellaneous check, 3 other). A paycheck is a cleared check when
-- a record of kind 3 from payroll with its payroll, number and amount is cleared.
CREATE TABLE dbo.SBankRec (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    co varchar(10) NOT NULL,
    accountId varchar(36) NULL,
    gl1 int NOT NULL DEFAULT 0,
    gl2 int NOT NULL DEFAULT 0,
    calendarId varchar(36) NULL,
    checkNumber int NULL,
    checkDate datetime NULL,
    amount money NOT NULL DEFAULT 0,
    cleared int NOT NULL DEFAULT 0,
    clearedDate datetime NULL,
    description varchar(60) NULL
)
GO
CREATE INDEX SBankRec_check ON dbo.SBankRec (co, calendarId, checkNumber)
GO
