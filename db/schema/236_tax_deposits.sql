-- Tax deposits: the deposit records the deposit step writes for groups of outstanding liabilities,
-- the columns that steer the step and the procedure that stops the day's pending tax payment
-- transfers. The frequency tables its rules read are made and loaded by 235_deposit_schedules.sql.
--
-- A deposit record is one group's money due on dueDate, with its tax deposit check (a
-- CMiscCheckHist row of checkType 'Tax' sharing the record's Trans). A liability is outstanding
-- while its depositId is NULL; a deposit marks its liabilities with its guidfield and a removed
-- deposit clears them again. Each column is added only when the table does not have it yet.
IF OBJECT_ID('dbo.CTaxDeposit') IS NULL
CREATE TABLE dbo.CTaxDeposit (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    co varchar(10) NOT NULL,
    calendarId varchar(40) NULL,
    Trans varchar(40) NULL,
    tcode varchar(20) NULL,
    name varchar(60) NULL,
    amount money NULL,
    dueDate datetime NULL,
    checkDate datetime NULL,
    process int NULL,
    periodOpen int NOT NULL DEFAULT 0,
    seq int NULL
)
GO

-- Stops the tax payment transfers of a company's check date that no ACH file has taken yet (no
-- achBatch): they are voided. A transfer already in a file stays, and keeps its deposit.
IF OBJECT_ID('dbo.KVT_GenTaxDep_DelPrior_StopACH') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTaxDep_DelPrior_StopACH
GO
CREATE PROCEDURE dbo.KVT_GenTaxDep_DelPrior_StopACH @co varchar(10), @checkDate datetime
AS
    UPDATE CAchTransfers SET status = 'void'
    WHERE entrydesc = 'TAXPAYMENT' AND achBatch IS NULL
      AND calendarId IN (SELECT calendarId FROM CCalendar WHERE co = @co AND checkDate = @checkDate)
GO
