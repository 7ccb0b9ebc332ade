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
BEGIN TRY
    ALTER TABLE dbo.CTaxLiability ADD depositId varchar(40) NULL
END TRY
BEGIN CATCH
END CATCH
GO

-- The code a tax is deposited with (empty: its own), on the system's code and the company's.
BEGIN TRY
    ALTER TABLE dbo.STaxCode ADD depositWith varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CTax ADD depositWith varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CTax ADD exempt int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
-- A tax code's dated rules: the company's own deposit-with code may regroup it
-- (allowGroupWithOverride), its deposits are made with the quarterly returns
-- (doneWithQuarterlies), and the number the due date is figured with (dueDateParameter).
BEGIN TRY
    ALTER TABLE dbo.STaxCodeDetail ADD allowGroupWithOverride int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.STaxCodeDetail ADD doneWithQuarterlies int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.STaxCodeDetail ADD dueDateParameter int NOT NULL DEFAULT 1
END TRY
BEGIN CATCH
END CATCH
GO

-- A payroll's deposit flags: deposits blocked, the day's deposits made again together, the last
-- payroll of the year, a California credit deposited whatever the rules say. The run type's
-- flags stand in for the entry's when its overridesBlocks is not 0.
BEGIN TRY
    ALTER TABLE dbo.CCalendar ADD taxDepositBlocked int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CCalendar ADD redoDayDeposits int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CCalendar ADD lastPayrollOfYear int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CCalendar ADD forceCreditDeposit int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.SPayrollRunType ADD taxDepositBlocked int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.SPayrollRunType ADD redoDayDeposits int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO

-- A tax deposit check the removal passes over (1), and the tax payment transfers: the tax code
-- they pay (identification), the check they pay (reference) and their entry description.
BEGIN TRY
    ALTER TABLE dbo.CMiscCheckHist ADD passOver int NOT NULL DEFAULT 0
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CAchTransfers ADD entrydesc varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CAchTransfers ADD identification varchar(20) NULL
END TRY
BEGIN CATCH
END CATCH
GO
BEGIN TRY
    ALTER TABLE dbo.CAchTransfers ADD reference varchar(40) NULL
END TRY
BEGIN CATCH
END CATCH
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
