
-- The ACH set-ups of the installation: the bank, the file's place and name, the options of the
-- batches and the scripts that override the texts of batch headers and entries. outputDirectory
-- is a folder; a relative one (or none) lies in the runtime home's output folder of the job's
-- company (output/<co>/).
IF OBJECT_ID('dbo.SAchSetup') IS NULL
CREATE TABLE dbo.SAchSetup (
    setupId varchar(40) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    outputDirectory varchar(260) NULL,
    fileName varchar(100) NULL,
    immediateDestination varchar(10) NULL,
    immediateDestinationName varchar(23) NULL,
    immediateOrigin varchar(10) NULL,
    immediateOriginName varchar(23) NULL,
    originatingDFI varchar(10) NULL,
    fileIdModifier varchar(1) NULL,
    referenceCode varchar(8) NULL,
    loginText varchar(2000) NULL,
    logoutText varchar(2000) NULL,
    taxPaymentsAsCCD int NOT NULL DEFAULT 0,
    nonDirDepAsCCD int NOT NULL DEFAULT 0,
    iatEnabled int NOT NULL DEFAULT 0,
    omitOffsetEntries int NOT NULL DEFAULT 0,
    discretionaryScripts varchar(8000) NULL,
    setupScript varchar(8000) NULL,
    useSBFedId int NOT NULL DEFAULT 0,
    coNameOnly int NOT NULL DEFAULT 0,
    useSBNameEachBatch int NOT NULL DEFAULT 0,
    forceCompanyIdChar varchar(1) NULL
)
GO

-- The file each ACH batch was written to: one row per file, saved with its transfers' trace
-- numbers in one transaction.
IF OBJECT_ID('dbo.CAchTransfersFile') IS NULL
CREATE TABLE dbo.CAchTransfersFile (
    achBatch varchar(40) NOT NULL,
    achFileName varchar(400) NOT NULL,
    created datetime NOT NULL DEFAULT (getdate()),
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

-- Makes the ACH transfers of one payroll:
--   - one DirDep credit per direct deposit line of its paychecks (EPayHistDetail det 'D', not of
--     a voided check; a prenote line of 0 is no money), to the employee's account, and one
--     offset debit per check date from the account the company's 'DirDep' transfer set-up pays
--     them from (skipFlag 1: the group's balancing record);
--   - one TAXPAYMENT credit per tax deposit check (CMiscCheckHist of checkType 'Tax', not void).
-- A line or check that already has its transfer gets no second one, so running the procedure
-- again adds nothing. The transfers are numbered (seq) in this order after those already there.
IF OBJECT_ID('dbo.DunMarsh_GenAchTransactions') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_GenAchTransactions
GO
CREATE PROCEDURE dbo.DunMarsh_GenAchTransactions @calendarId varchar(40)
AS
    DECLARE @co varchar(10)
    DECLARE @seq int
    SELECT @co = co FROM CCalendar WHERE calendarId = @calendarId
    IF @co IS NULL
        RAISERROR('Calendar entry %s not found', 16, 1, @calendarId)
    SELECT @seq = ISNULL(MAX(seq), 0) FROM CAchTransfers

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, creditAmount,
                               sourceGuid)
    SELECT h.co, @calendarId, 'new', d.amount, 'DirDep', h.id, CAST(h.TRANS AS varchar(40)), @seq + 1,
           RIGHT(d.detCode, 2), d.dirDepTransit, d.account,
           LTRIM(ISNULL(e.firstname, '') + ' ' + ISNULL(e.lastname, '')), 'Pay', '', h.checkDate, d.amount,
           CAST(d.GUIDFIELD AS varchar(40))
    FROM EPayHist h
    JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
    LEFT JOIN EInfo e ON e.co = h.co AND e.ID = h.id
    WHERE h.CALENDARID = @calendarId AND h.IsVoid = 0 AND d.det = 'D' AND d.amount > 0
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers a WHERE a.sourceGuid = CAST(d.GUIDFIELD AS varchar(40)))

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, debitAmount,
                               skipFlag, accountID)
    SELECT a.co, @calendarId, 'new', SUM(a.creditAmount), 'DirDep', 'OFFSET', @seq + 2, '27',
           MAX(ISNULL(sb.transit, cb.transit)), MAX(ISNULL(sb.account, cb.account)), MAX(c.name), 'Pay', '',
           a.effectiveDate, SUM(a.creditAmount), 1, MAX(t.accountId)
    FROM CAchTransfers a
    JOIN Company c ON c.co = a.co
    LEFT JOIN CTransfer t ON t.co = a.co AND t.kind = 'DirDep' AND t.startDate <= a.effectiveDate
                         AND (t.endDate IS NULL OR t.endDate >= a.effectiveDate)
    LEFT JOIN SBankAccount sb ON sb.accountId = t.accountId
    LEFT JOIN CBankAccount cb ON cb.accountId = t.accountId
    WHERE a.calendarId = @calendarId AND a.entrydesc = 'DirDep' AND a.skipFlag = 0
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers o WHERE o.calendarId = @calendarId AND o.entrydesc = 'DirDep'
                                                      AND o.skipFlag = 1)
    GROUP BY a.co, a.effectiveDate

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq,
                               transCode, name, discretionary, effectiveDate, creditAmount, sourceGuid)
    SELECT m.co, m.calendarId, 'new', m.amount, 'TAXPAYMENT', m.code, CAST(m.Trans AS varchar(40)), @seq + 3,
           '22', m.name, 'Tax', ISNULL(m.date2, m.checkDate), m.amount, CAST(m.Trans AS varchar(40))
    FROM CMiscCheckHist m
    WHERE m.calendarId = @calendarId AND m.checkType = 'Tax' AND (m.status IS NULL OR m.status <> 'V')
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers a
                      WHERE a.entrydesc = 'TAXPAYMENT' AND a.reference = CAST(m.Trans AS varchar(40)))
GO
