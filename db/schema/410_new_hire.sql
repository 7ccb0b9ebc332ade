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

-- A service bureau's new-hire files, one row a file: the batch stamp its hires carry
-- (EInfo.newhireReportDate), the set-up it was made for and the company the job runs for, the
-- file it is written to (no two batches take one name, whatever the folder holds yet), the number
-- of hires, the "SpecRunner" job's packed properties and the job that writes it. A row is written
-- in the transaction that stamps its hires; job stays NULL until the job is queued, so a run that
-- died between the two leaves its row so, and the next run queues that job first.
IF OBJECT_ID('dbo.SNewHireBatch') IS NULL
CREATE TABLE dbo.SNewHireBatch (
    fileName varchar(400) NOT NULL PRIMARY KEY,
    batch datetime NOT NULL,
    setupCode varchar(20) NULL,
    co varchar(10) NULL,
    hires int NOT NULL DEFAULT 0,
    properties text NULL,
    job varchar(40) NULL,
    created datetime NOT NULL DEFAULT (getdate())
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

-- The hires a service bureau's batch of @batch takes (see KVT_NewHire_Mark_SB_Version2 below),
-- each with hasSsn 1 when his social security number has nine digits (not all zeros). The set-up
-- code is matched as a packed block writes the option, between the block's separators: the
-- characters that would break an entry are written %25 (%), %26 (&) and %3D (=), and the pattern
-- takes its own wildcard characters literally.
IF OBJECT_ID('dbo.NewHireCandidates') IS NOT NULL
    DROP FUNCTION dbo.NewHireCandidates
GO
CREATE FUNCTION dbo.NewHireCandidates (@batch datetime, @setupCode varchar(20), @co varchar(10),
    @companySet varchar(20))
RETURNS TABLE
AS
RETURN (
    SELECT e.GUIDFIELD, e.co, e.ID, e.lastname, e.firstname,
           CASE WHEN REPLACE(REPLACE(ISNULL(e.ssn, ''), '-', ''), ' ', '') LIKE '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'
                     AND REPLACE(REPLACE(e.ssn, '-', ''), ' ', '') <> '000000000' THEN 1 ELSE 0 END AS hasSsn
    FROM EInfo e
    WHERE e.hireDate IS NOT NULL
      AND (CASE WHEN e.rehireDate > e.hireDate THEN e.rehireDate ELSE e.hireDate END) <= @batch
      AND (e.newhireReportDate IS NULL
           OR e.newhireReportDate < (CASE WHEN e.rehireDate > e.hireDate THEN e.rehireDate ELSE e.hireDate END))
      AND (ISNULL(e.taxForm, '') = '' OR REPLACE(e.taxForm, '-', '') LIKE 'W2%')
      AND ISNULL(e.newHireCalendarId, '') <> '10991099-1099-1099-1099-109910991099'
      AND (ISNULL(@co, '') = '' OR e.co = @co)
      AND (ISNULL(@companySet, '') = '' OR e.co IN (SELECT s.co FROM CCompanySet s WHERE s.setCode = @companySet))
      AND e.co IN (SELECT c.co FROM CService c
                   WHERE c.serviceCode = 'NewHire' AND c.startDate <= @batch
                     AND (c.endDate IS NULL OR c.endDate >= @batch)
                     AND ((ISNULL(@setupCode, '') <> ''
                           AND '&' + ISNULL(c.options, '') + '&' LIKE
                               '%' + REPLACE(REPLACE(REPLACE('&newhireSetupCode=' +
                                   REPLACE(REPLACE(REPLACE(ISNULL(@setupCode, ''), '%', '%25'), '&', '%26'), '=', '%3D') + '&',
                                   '[', '[[]'), '%', '[%]'), '_', '[_]') + '%')
                          OR (ISNULL(@setupCode, '') = '' AND ISNULL(c.options, '') = '')))
)
GO

-- A service bureau's batch of new hires: stamps @batch as the report date of every employee to
-- report, of the companies whose "NewHire" service in force at @batch names the set-up @setupCode
-- in its options (the option's whole value: "NY" does not take a company set up with "NY2";
-- letter case ignored), or, for an empty @setupCode, of the companies whose service has no options
-- at all. @co and @companySet (CCompanySet), when not empty, limit the companies. The values are
-- the caller's texts: each is compared as a value, never run as SQL.
-- An employee to report (what the new-hire rules ask a registry be told of, dbo.NewHireCandidates):
-- hired or rehired on or before @batch (a hire dated later is reported by a later batch), never
-- reported since that hire (a rehire after the last report date is reported again; an earlier
-- report of the same hire keeps its date), paid on a W-2 (a 1099 contractor is no new hire; a
-- blank form is the W-2 every hire starts with), with a social security number of nine digits (a
-- registry refuses a record without one: the step names such hires and leaves them out), and not
-- marked as not to be reported. Stamped employees are not stamped again by a later batch.
IF OBJECT_ID('dbo.KVT_NewHire_Mark_SB_Version2') IS NOT NULL
    DROP PROCEDURE dbo.KVT_NewHire_Mark_SB_Version2
GO
CREATE PROCEDURE dbo.KVT_NewHire_Mark_SB_Version2 @batch datetime, @setupCode varchar(20), @co varchar(10),
    @companySet varchar(20)
AS
BEGIN
    UPDATE EInfo
    SET newhireReportDate = @batch
    WHERE GUIDFIELD IN (SELECT h.GUIDFIELD FROM dbo.NewHireCandidates(@batch, @setupCode, @co, @companySet) h
                        WHERE h.hasSsn = 1)
END
GO

-- The hires a batch of @batch would report but for their social security number (none, or not
-- nine digits): the step names each one in a warning and leaves him out, so that he is reported
-- once his number is entered.
IF OBJECT_ID('dbo.KVT_NewHire_Without_SSN') IS NOT NULL
    DROP PROCEDURE dbo.KVT_NewHire_Without_SSN
GO
CREATE PROCEDURE dbo.KVT_NewHire_Without_SSN @batch datetime, @setupCode varchar(20), @co varchar(10),
    @companySet varchar(20)
AS
BEGIN
    SELECT h.co, h.ID, h.lastname, h.firstname
    FROM dbo.NewHireCandidates(@batch, @setupCode, @co, @companySet) h
    WHERE h.hasSsn = 0
    ORDER BY h.co, h.ID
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
