-- New-hire and employment-verification reporting: what a new-hire set-up produces, the states'
-- defaults, the subscriptions contacts are chosen by, the employment-verification stamps, and the
-- three marking procedures of the new-hire step (VoskProcPayroll.NewHire).
--
-- A set-up's outputType 1 is a file written by the filing specification named in spec (category
-- "NEWHIRE", or "EVS" for employment verification) through a "SpecRunner" job; any other value is
-- a report printed or exported to PDF. options is a packed property block: "file" and "path" of
-- the output file (both may hold the bracketed date tokens), "pdf", "printer" and "pdfPath" of a
-- report; further keys pass on to the SpecRunner job.
BEGIN TRY ALTER TABLE dbo.SNewHireSetup ADD spec varchar(40) NULL END TRY BEGIN CATCH END CATCH
GO
BEGIN TRY ALTER TABLE dbo.SNewHireSetup ADD outputType int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
GO
BEGIN TRY ALTER TABLE dbo.SNewHireSetup ADD options varchar(2000) NULL END TRY BEGIN CATCH END CATCH
GO

-- A state's new-hire defaults over a span of dates: the specification a file set-up without one
-- runs, and the report a report set-up without one prints.
CREATE TABLE dbo.SNewHireInfo (
    state char(2) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NOT NULL DEFAULT ('2100-12-31'),
    defaultSpec varchar(40) NULL,
    defaultReport varchar(40) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (state, startDate)
)
GO

-- The subscriptions of the installation: a company's contacts of a subscription receive what is
-- sent to it.
CREATE TABLE dbo.SSubscription (
    code varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The employees an employment-verification run reported, one row a run day: the run's batch is
-- its day, and the "SpecRunner" job of that batch lists the employees stamped with it.
CREATE TABLE dbo.EVSReport (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    reportDate datetime NOT NULL,
    PRIMARY KEY (co, id, reportDate)
)
GO

-- The job classes of the step and of the job that writes its files.
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'NewHire', 'VoskProcPayroll.NewHire', 'New-hire and employment-verification reporting'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'NewHire')
GO
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'SpecRunner', 'VoskJobs.SpecRunner', 'A filing specification run over a batch of employees'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'SpecRunner')
GO

-- A payroll's new hires, marked as being in process with the payroll: the employees of the
-- company hired (or rehired) on or before the payroll's check date that no payroll took yet
-- (no calendar entry, or the mark of a hire to be reported again) and that were never reported.
-- A hire marked as not to be reported (a contractor of a state that does not want them) keeps its
-- mark. newhireSB says whether the bureau reports the hire: 1 when the company takes the service
-- at the level "Full". A payroll run again marks nobody twice; a calendar entry of another
-- company, or none, marks nobody.
IF OBJECT_ID('dbo.KVT_NewHire_Mark_Inprocess') IS NOT NULL
    DROP PROCEDURE dbo.KVT_NewHire_Mark_Inprocess
GO
CREATE PROCEDURE dbo.KVT_NewHire_Mark_Inprocess @co varchar(10), @calendarId varchar(40),
    @serviceLevel varchar(20)
AS
BEGIN
    DECLARE @checkDate datetime
    SELECT @checkDate = checkDate FROM CCalendar WHERE co = @co AND calendarId = @calendarId
    IF @checkDate IS NULL RETURN
    UPDATE EInfo
    SET newHireCalendarId = @calendarId,
        newhireSB = CASE WHEN @serviceLevel = 'Full' THEN 1 ELSE 0 END
    WHERE co = @co AND newhireReportDate IS NULL
      AND (newHireCalendarId IS NULL OR newHireCalendarId = ''
           OR newHireCalendarId = '22222222-2222-2222-2222-222222222222')
      AND ISNULL(rehireDate, hireDate) <= @checkDate
END
GO

-- A service bureau's batch of new hires: stamps @batch as the report date of every hired
-- employee never reported, of the companies whose "NewHire" service in force at @batch names the
-- set-up @setupCode in its options (the option's whole value: "NY" does not take a company set up
-- with "NY2"; letter case ignored), or, for an empty @setupCode, of the companies whose service
-- has no options at all. @co and @companySet (CCompanySet), when not empty, limit the companies.
-- Hires marked as not to be reported are left out. The values are the caller's texts: each is
-- compared as a value, never run as SQL. Stamped employees are not stamped again by a later
-- batch.
IF OBJECT_ID('dbo.KVT_NewHire_Mark_SB_Version2') IS NOT NULL
    DROP PROCEDURE dbo.KVT_NewHire_Mark_SB_Version2
GO
CREATE PROCEDURE dbo.KVT_NewHire_Mark_SB_Version2 @batch datetime, @setupCode varchar(20), @co varchar(10),
    @companySet varchar(20)
AS
BEGIN
    -- The option as a packed block writes it, between the block's separators: the characters
    -- that would break an entry are written %25 (%), %26 (&) and %3D (=). The pattern matches
    -- that entry anywhere in the options, its own wildcard characters taken literally.
    DECLARE @entry varchar(100), @pattern varchar(400)
    SET @entry = '&newhireSetupCode=' +
        REPLACE(REPLACE(REPLACE(ISNULL(@setupCode, ''), '%', '%25'), '&', '%26'), '=', '%3D') + '&'
    SET @pattern = '%' + REPLACE(REPLACE(REPLACE(@entry, '[', '[[]'), '%', '[%]'), '_', '[_]') + '%'
    UPDATE EInfo
    SET newhireReportDate = @batch
    WHERE newhireReportDate IS NULL AND hireDate IS NOT NULL
      AND ISNULL(newHireCalendarId, '') <> '10991099-1099-1099-1099-109910991099'
      AND (ISNULL(@co, '') = '' OR co = @co)
      AND (ISNULL(@companySet, '') = '' OR co IN (SELECT s.co FROM CCompanySet s WHERE s.setCode = @companySet))
      AND co IN (SELECT c.co FROM CService c
                 WHERE c.serviceCode = 'NewHire' AND c.startDate <= @batch
                   AND (c.endDate IS NULL OR c.endDate >= @batch)
                   AND ((ISNULL(@setupCode, '') <> '' AND '&' + ISNULL(c.options, '') + '&' LIKE @pattern)
                        OR (ISNULL(@setupCode, '') = '' AND ISNULL(c.options, '') = '')))
END
GO

-- An employment-verification run: stamps @reportDate (the run's day) on the employees to report,
-- one EVSReport row each (a run again the same day stamps nobody twice). The employees are those
-- of @singleCompany when it is given, else of the companies of the set @companySet when that is
-- given, else of every company; @sb "1" keeps the companies the bureau reports for (a "NewHire"
-- service in force on the day); @statusType, when given, keeps the employees of that status
-- (empStatus); @paid 1 keeps the employees with a check (not a void) in the twelve months up to
-- the day.
IF OBJECT_ID('dbo.Dunmarsh_EVS_MarkEmployees') IS NOT NULL
    DROP PROCEDURE dbo.Dunmarsh_EVS_MarkEmployees
GO
CREATE PROCEDURE dbo.Dunmarsh_EVS_MarkEmployees @paid int, @reportDate datetime, @sb varchar(20),
    @companySet varchar(20), @statusType varchar(50), @singleCompany varchar(10)
AS
BEGIN
    INSERT INTO EVSReport (co, id, reportDate)
    SELECT e.co, e.ID, @reportDate
    FROM EInfo e
    WHERE (ISNULL(@singleCompany, '') = '' OR e.co = @singleCompany)
      AND (ISNULL(@singleCompany, '') <> '' OR ISNULL(@companySet, '') = ''
           OR e.co IN (SELECT s.co FROM CCompanySet s WHERE s.setCode = @companySet))
      AND (ISNULL(@sb, '') <> '1'
           OR e.co IN (SELECT c.co FROM CService c
                       WHERE c.serviceCode = 'NewHire' AND c.startDate <= @reportDate
                         AND (c.endDate IS NULL OR c.endDate >= @reportDate)))
      AND (ISNULL(@statusType, '') = '' OR e.empStatus = @statusType)
      AND (@paid = 0
           OR EXISTS (SELECT 1 FROM EPayHist h
                      WHERE h.co = e.co AND h.id = e.ID AND h.IsVoid = 0
                        AND h.checkDate > DATEADD(year, -1, @reportDate) AND h.checkDate <= @reportDate))
      AND NOT EXISTS (SELECT 1 FROM EVSReport r WHERE r.co = e.co AND r.id = e.ID AND r.reportDate = @reportDate)
END
GO
