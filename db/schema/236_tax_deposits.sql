-- Tax deposits: the deposit records the deposit step writes for groups of outstanding liabilities,
-- the columns that steer the step, the frequency tables its rules read and the procedure that
-- stops the day's pending tax payment transfers.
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

-- The deposit frequencies of a tax code: the rule ("NEVER", "FED" or a frequency definition),
-- the default code with its follow-federal flag, and three threshold levels (a level applies when
-- the group's positive sum exceeds its threshold). The source names the publication and year.
IF OBJECT_ID('dbo.STaxDepositFrequency') IS NULL
CREATE TABLE dbo.STaxDepositFrequency (
    tcode varchar(20) NOT NULL,
    frequencyCode varchar(20) NOT NULL,
    rule varchar(20) NULL,
    defaultCode varchar(20) NULL,
    defaultFollowFederal int NOT NULL DEFAULT 0,
    threshold1 float NOT NULL DEFAULT 0, code1 varchar(20) NULL, alternateRule1 varchar(20) NULL,
    followFederal1 int NOT NULL DEFAULT 0,
    threshold2 float NOT NULL DEFAULT 0, code2 varchar(20) NULL, alternateRule2 varchar(20) NULL,
    followFederal2 int NOT NULL DEFAULT 0,
    threshold3 float NOT NULL DEFAULT 0, code3 varchar(20) NULL, alternateRule3 varchar(20) NULL,
    followFederal3 int NOT NULL DEFAULT 0,
    source varchar(200) NULL,
    PRIMARY KEY (tcode, frequencyCode)
)
GO

-- The frequency definitions: kind 0 a day, 1 a month, 2 and 3 periods ending in the months
-- endMonth1..4, 4 a year. The period date of a date and a number n is the end of the period
-- holding the date plus n - 1 days (n = 1: the period's end).
IF OBJECT_ID('dbo.STaxFrequencyDefinition') IS NULL
CREATE TABLE dbo.STaxFrequencyDefinition (
    code varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    kind int NOT NULL DEFAULT 1,
    endMonth1 int NOT NULL DEFAULT 3,
    endMonth2 int NOT NULL DEFAULT 6,
    endMonth3 int NOT NULL DEFAULT 9,
    endMonth4 int NOT NULL DEFAULT 12,
    source varchar(200) NULL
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
