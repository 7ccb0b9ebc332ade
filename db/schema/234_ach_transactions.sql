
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
-- numbers in one transaction before the file is put in place. content is the file's text (so
-- that a run taken again after a kill puts that same file in place rather than writing a second
-- one); published says it is in place (rows saved before content was kept count as in place).
IF OBJECT_ID('dbo.CAchTransfersFile') IS NULL
CREATE TABLE dbo.CAchTransfersFile (
    achBatch varchar(40) NOT NULL,
    achFileName varchar(400) NOT NULL,
    created datetime NOT NULL DEFAULT (getdate()),
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    content varchar(max) NULL,
    published int NOT NULL DEFAULT 1
)
GO


-- Makes the ACH transfers of one payroll:
--   - one DirDep credit per direct deposit line of its paychecks (EPayHistDetail det 'D' with the
--     receiving bank's transit, not of a voided check; a line that a prenote payment check paid
--     instead (its paidLine) is no money; the other deduction lines are no deposits), to the
--     employee's account, and one offset debit
--     per check date from the account the company's 'DirDep' transfer set-up pays them from: the
--     set-up's destination when it moves the money into another account first, else its own
--     account (skipFlag 1: the group's balancing record);
--   - one zero-dollar DirDep prenotification per prenote line (detCode PPD23 checking, PPD33
--     savings, PPD28 and PPD38 their debit forms) of 0 or paid by a prenote payment check,
--     transaction code 23, 33, 28 or 38, to the account the line names: the bank verifies the
--     account before live money goes to it. A prenotification adds nothing to the offset (a
--     payroll of prenotifications alone has none); a prenote line that still carries money is
--     left to the file step, which refuses it naming the employee and the account;
--   - the direct deposits and their offsets are effective on the last banking day on or before
--     their check date (SBankHoliday holds the weekdays the banks are closed), as the transfers
--     that fund them are dated;
--   - one TAXPAYMENT credit per tax deposit check (CMiscCheckHist of checkType 'Tax', not void);
--   - one Agency credit per agency check of an agency paid by ACH (CAgency payMethod 'ACH' with
--     its bank's achTransit and achAccount), entry type 'ChldSuppCTX' when the check carries a
--     remittance (a CTX entry), else 'Pay', and one offset debit per date and paying account; the
--     check is marked sent by ACH (status 'Z', method 'ACH') so that it is not printed as well;
--   - one Transfer debit per transfer check sent by ACH (checkType 'Transfer', status 'Z', method
--     'ACH') from the paying account (bankAccount), its kind as the discretionary text and the
--     receiving account (achAccountId) as accountID, and one offset credit into each receiving
--     account per kind and date. A billing transfer's invoice number is its achMemo.
-- A line or check that already has its transfer gets no second one, so running the procedure
-- again adds nothing. Agency and Transfer records no file has taken yet (no achBatch) whose check
-- is gone or void are removed first, and their offsets made afresh: the transfer step replaces a
-- payroll's transfer checks when it runs again, and the money of a replaced check must not be
-- sent twice. A transfer check whose money a batched transfer of a replaced check carries
-- already (same kind, date, receiving account and amount) gets no second one.
-- The transfers are numbered (seq) in this order after those already there; the transfers of one
-- kind come together, each kind's offset after them.
IF OBJECT_ID('dbo.DunMarsh_GenAchTransactions') IS NOT NULL
    DROP PROCEDURE dbo.DunMarsh_GenAchTransactions
GO
CREATE PROCEDURE dbo.DunMarsh_GenAchTransactions @calendarId varchar(40)
AS
    DECLARE @co varchar(10)
    DECLARE @seq int
    DECLARE @depositSeq int
    DECLARE @offsetSeq int
    DECLARE @key varchar(24)
    SELECT @co = co FROM CCalendar WHERE calendarId = @calendarId
    IF @co IS NULL
        RAISERROR('Calendar entry %s not found', 16, 1, @calendarId)
    SELECT @seq = ISNULL(MAX(seq), 0) FROM CAchTransfers
    SET @depositSeq = @seq + 1
    SET @offsetSeq = @seq + 2
    -- The deposits' keys (guidfield) sort together and in the order they are made: the run's
    -- sequence number as eight digits, the middle of a new GUID (two runs that read the same
    -- sequence number at once still differ), then the statement's digit (1 money, 2 a
    -- prenotification) and the row's number in eleven digits (made a varchar(20), which holds any
    -- whole number, so that no test of its length runs for each row). A random key per row would
    -- put each new row on its own page of the table's key index, which grows with every payroll;
    -- these go onto a few pages at its end.
    SET @key = RIGHT('00000000' + CAST(@seq AS varchar(10)), 8) + SUBSTRING(CAST(NEWID() AS varchar(36)), 9, 16)
    -- A payroll with no direct deposit transfers yet (its first run) has no line that has its
    -- transfer already, so its lines skip that test: a look-up among the payroll's transfers for
    -- each of its thousands of lines, which found none.
    DECLARE @fresh int
    SET @fresh = 0
    IF NOT EXISTS (SELECT 1 FROM CAchTransfers WHERE calendarId = @calendarId AND entrydesc = 'DirDep')
        SET @fresh = 1

    -- One credit per money line. The lines, their checks and the transfers are compared by their
    -- keys as they are (keys and their copies are texts of the same case-blind kind), so that no
    -- conversion runs for each line. A check's lines are numbered in their order on the check
    -- (subTrans): lines made in the same millisecond have keys that sort at random, and the bank
    -- file of a payroll paid again must list its entries in the same order.
    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, creditAmount,
                               sourceGuid, guidfield)
    SELECT h.co, @calendarId, 'new', d.amount, 'DirDep', h.id, h.TRANS, @depositSeq, RIGHT(d.detCode, 2),
           d.dirDepTransit, d.account, LTRIM(ISNULL(e.firstname, '') + ' ' + ISNULL(e.lastname, '')), 'Pay', '',
           h.checkDate, d.amount, d.GUIDFIELD,
           @key + CAST(100000000000 + ROW_NUMBER() OVER (ORDER BY h.id, h.TRANS, d.subTrans, d.GUIDFIELD) AS varchar(20))
    FROM EPayHist h
    JOIN EPayHistDetail d ON d.TRANS = h.TRANS
    LEFT JOIN EInfo e ON e.co = h.co AND e.ID = h.id
    WHERE h.CALENDARID = @calendarId AND h.IsVoid = 0 AND d.det = 'D' AND d.amount > 0
      AND ISNULL(d.dirDepTransit, '') <> ''
      AND NOT EXISTS (SELECT 1 FROM CMiscCheckHist m
                      WHERE m.paidLine = d.GUIDFIELD AND m.checkType = 'Agency' AND ISNULL(m.status, '') <> 'V')
      AND (@fresh = 1
           OR NOT EXISTS (SELECT 1 FROM CAchTransfers a WHERE a.calendarId = @calendarId AND a.sourceGuid = d.GUIDFIELD))

    -- The prenotifications: no money, their own transaction code, one per prenote line.
    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, creditAmount,
                               sourceGuid, guidfield)
    SELECT h.co, @calendarId, 'new', 0, 'DirDep', h.id, h.TRANS, @depositSeq, RIGHT(d.detCode, 2),
           d.dirDepTransit, d.account, LTRIM(ISNULL(e.firstname, '') + ' ' + ISNULL(e.lastname, '')), 'Pay', '',
           h.checkDate, 0, d.GUIDFIELD,
           @key + CAST(200000000000 + ROW_NUMBER() OVER (ORDER BY h.id, h.TRANS, d.subTrans, d.GUIDFIELD) AS varchar(20))
    FROM EPayHist h
    JOIN EPayHistDetail d ON d.TRANS = h.TRANS
    LEFT JOIN EInfo e ON e.co = h.co AND e.ID = h.id
    WHERE h.CALENDARID = @calendarId AND h.IsVoid = 0 AND d.det = 'D'
      AND d.detCode IN ('PPD23', 'PPD33', 'PPD28', 'PPD38')
      AND (ISNULL(d.amount, 0) = 0
           OR EXISTS (SELECT 1 FROM CMiscCheckHist m
                      WHERE m.paidLine = d.GUIDFIELD AND m.checkType = 'Agency' AND ISNULL(m.status, '') <> 'V'))
      AND ISNULL(d.dirDepTransit, '') <> ''
      AND (@fresh = 1
           OR NOT EXISTS (SELECT 1 FROM CAchTransfers a WHERE a.calendarId = @calendarId AND a.sourceGuid = d.GUIDFIELD))

    -- A weekend or bank holiday moves the direct deposits not yet in a file back to the banking
    -- day before it. The few dates they carry are moved first, one day a pass (1900-01-01 was a
    -- Monday: day numbers 5 and 6 of a week are Saturday and Sunday), then the deposits of a date
    -- that moved take its banking day in one pass.
    DECLARE @days TABLE (day datetime NOT NULL PRIMARY KEY, bankDay datetime NOT NULL)
    INSERT INTO @days (day, bankDay)
    SELECT DISTINCT effectiveDate, effectiveDate FROM CAchTransfers
    WHERE calendarId = @calendarId AND entrydesc = 'DirDep' AND ISNULL(achBatch, '') = ''
      AND effectiveDate IS NOT NULL
    DECLARE @closed int
    SET @closed = 1
    WHILE @closed > 0
    BEGIN
        UPDATE @days SET bankDay = DATEADD(day, -1, bankDay)
        WHERE DATEDIFF(day, '19000101', bankDay) % 7 >= 5
           OR EXISTS (SELECT 1 FROM SBankHoliday b WHERE b.holidayDate = bankDay)
        SET @closed = @@ROWCOUNT
    END
    IF EXISTS (SELECT 1 FROM @days WHERE bankDay <> day)
        UPDATE CAchTransfers SET effectiveDate = (SELECT x.bankDay FROM @days x WHERE x.day = CAchTransfers.effectiveDate)
        WHERE calendarId = @calendarId AND entrydesc = 'DirDep' AND ISNULL(achBatch, '') = ''
          AND effectiveDate IN (SELECT x.day FROM @days x WHERE x.bankDay <> x.day)

    -- One offset per check date, from the deposits' total of that date (the set-up and its bank
    -- account are looked up for each date, not for each deposit).
    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, debitAmount,
                               skipFlag, accountID)
    SELECT a.co, @calendarId, 'new', a.total, 'DirDep', 'OFFSET', @offsetSeq, '27',
           MAX(ISNULL(sb.transit, cb.transit)), MAX(ISNULL(sb.account, cb.account)), MAX(c.name), 'Pay', '',
           a.effectiveDate, a.total, 1, MAX(ISNULL(NULLIF(t.destinationAccountId, ''), t.accountId))
    FROM (SELECT co, effectiveDate, SUM(creditAmount) AS total FROM CAchTransfers
          WHERE calendarId = @calendarId AND entrydesc = 'DirDep' AND skipFlag = 0
          GROUP BY co, effectiveDate HAVING SUM(creditAmount) > 0) a
    JOIN Company c ON c.co = a.co
    LEFT JOIN CTransfer t ON t.co = a.co AND t.kind = 'DirDep' AND t.startDate <= a.effectiveDate
                         AND (t.endDate IS NULL OR t.endDate >= a.effectiveDate)
    LEFT JOIN SBankAccount sb ON sb.accountId = ISNULL(NULLIF(t.destinationAccountId, ''), t.accountId)
    LEFT JOIN CBankAccount cb ON cb.accountId = ISNULL(NULLIF(t.destinationAccountId, ''), t.accountId)
    WHERE NOT EXISTS (SELECT 1 FROM CAchTransfers o WHERE o.calendarId = @calendarId AND o.entrydesc = 'DirDep'
                                                      AND o.skipFlag = 1)
    GROUP BY a.co, a.effectiveDate, a.total

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq,
                               transCode, name, discretionary, effectiveDate, creditAmount, sourceGuid)
    SELECT m.co, m.calendarId, 'new', m.amount, 'TAXPAYMENT', m.code, CAST(m.Trans AS varchar(40)), @seq + 3,
           '22', m.name, 'Tax', ISNULL(m.date2, m.checkDate), m.amount, CAST(m.Trans AS varchar(40))
    FROM CMiscCheckHist m
    WHERE m.calendarId = @calendarId AND m.checkType = 'Tax' AND (m.status IS NULL OR m.status <> 'V')
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers a
                      WHERE a.entrydesc = 'TAXPAYMENT' AND a.reference = CAST(m.Trans AS varchar(40)))

    -- Agency and Transfer records of replaced or voided checks, and the offsets not yet in a file.
    DELETE FROM CAchTransfers
    WHERE calendarId = @calendarId AND entrydesc IN ('Agency', 'Transfer') AND ISNULL(achBatch, '') = ''
      AND (skipFlag = 1
           OR NOT EXISTS (SELECT 1 FROM CMiscCheckHist m
                          WHERE CAST(m.Trans AS varchar(40)) = CAchTransfers.sourceGuid
                            AND ISNULL(m.status, '') <> 'V'))

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, creditAmount,
                               sourceGuid)
    SELECT m.co, @calendarId, 'new', m.amount, 'Agency', m.code, CAST(m.Trans AS varchar(40)),
           @seq + CASE WHEN ISNULL(m.remittanceSegments, '') <> '' THEN 4 ELSE 6 END, '22', g.achTransit,
           g.achAccount, ISNULL(g.name, m.name),
           CASE WHEN ISNULL(m.remittanceSegments, '') <> '' THEN 'ChldSuppCTX' ELSE 'Pay' END, '',
           ISNULL(m.date2, m.checkDate), m.amount, CAST(m.Trans AS varchar(40))
    FROM CMiscCheckHist m
    JOIN CAgency g ON g.co = m.co AND g.agency = m.code
    WHERE m.calendarId = @calendarId AND m.checkType = 'Agency' AND ISNULL(m.status, '') <> 'V' AND m.amount > 0
      AND g.payMethod = 'ACH' AND ISNULL(g.achTransit, '') <> '' AND ISNULL(g.achAccount, '') <> ''
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers a
                      WHERE a.calendarId = @calendarId AND a.sourceGuid = CAST(m.Trans AS varchar(40)))

    -- An agency check whose money goes by ACH is not printed too.
    UPDATE CMiscCheckHist SET status = 'Z', paymentMethod = 'ACH'
    WHERE calendarId = @calendarId AND checkType = 'Agency' AND ISNULL(status, '') <> 'V'
      AND EXISTS (SELECT 1 FROM CAchTransfers a
                  WHERE a.calendarId = @calendarId AND a.entrydesc = 'Agency'
                    AND a.sourceGuid = CAST(CMiscCheckHist.Trans AS varchar(40)))

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, reference, seq, transCode,
                               transit, account, name, entryType, discretionary, effectiveDate, debitAmount,
                               achMemo, accountID, sourceGuid)
    SELECT m.co, @calendarId, 'new', m.achAmount, 'Transfer', m.co, CAST(m.Trans AS varchar(40)),
           @seq + CASE m.code WHEN 'Paychecks' THEN 10 WHEN 'DirDep' THEN 12 WHEN 'DirDep-Ded' THEN 14
                              WHEN 'Tax' THEN 16 WHEN 'WC' THEN 18 WHEN 'Agency' THEN 20 WHEN 'Billing' THEN 22
                              ELSE 24 END,
           '27', ISNULL(sb.transit, cb.transit), ISNULL(sb.account, cb.account), c.name, 'Transfer', m.code,
           m.checkDate, m.achAmount,
           CASE WHEN m.code = 'Billing' AND m.note LIKE 'Invoice %' THEN SUBSTRING(m.note, 9, 20) END,
           m.achAccountId, CAST(m.Trans AS varchar(40))
    FROM CMiscCheckHist m
    JOIN Company c ON c.co = m.co
    LEFT JOIN SBankAccount sb ON sb.accountId = m.bankAccount
    LEFT JOIN CBankAccount cb ON cb.co = m.co AND cb.accountId = m.bankAccount
    WHERE m.calendarId = @calendarId AND m.checkType = 'Transfer' AND m.status = 'Z' AND m.paymentMethod = 'ACH'
      AND ISNULL(m.achAccountId, '') <> '' AND m.achAmount > 0
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers a
                      WHERE a.calendarId = @calendarId AND a.sourceGuid = CAST(m.Trans AS varchar(40)))
      AND NOT EXISTS (SELECT 1 FROM CAchTransfers a
                      WHERE a.calendarId = @calendarId AND a.entrydesc = 'Transfer' AND a.skipFlag = 0
                        AND ISNULL(a.achBatch, '') <> '' AND a.discretionary = m.code
                        AND a.effectiveDate = m.checkDate AND a.accountID = m.achAccountId
                        AND a.debitAmount = m.achAmount
                        AND NOT EXISTS (SELECT 1 FROM CMiscCheckHist o
                                        WHERE CAST(o.Trans AS varchar(40)) = a.sourceGuid
                                          AND ISNULL(o.status, '') <> 'V'))

    -- The offsets of the records no file has taken: agency payments are drawn from the account
    -- their checks name, transfers are paid into their receiving account.
    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, seq, transCode, transit,
                               account, name, entryType, discretionary, effectiveDate, debitAmount, skipFlag,
                               accountID)
    SELECT a.co, @calendarId, 'new', SUM(a.creditAmount), 'Agency', 'OFFSET', MAX(a.seq) + 1, '27',
           MAX(ISNULL(sb.transit, cb.transit)), MAX(ISNULL(sb.account, cb.account)), MAX(c.name), 'Pay', '',
           a.effectiveDate, SUM(a.creditAmount), 1, m.bankAccount
    FROM CAchTransfers a
    JOIN CMiscCheckHist m ON CAST(m.Trans AS varchar(40)) = a.sourceGuid
    JOIN Company c ON c.co = a.co
    LEFT JOIN SBankAccount sb ON sb.accountId = m.bankAccount
    LEFT JOIN CBankAccount cb ON cb.co = a.co AND cb.accountId = m.bankAccount
    WHERE a.calendarId = @calendarId AND a.entrydesc = 'Agency' AND a.skipFlag = 0 AND ISNULL(a.achBatch, '') = ''
    GROUP BY a.co, a.effectiveDate, m.bankAccount

    INSERT INTO CAchTransfers (co, calendarId, status, amount, entrydesc, identification, seq, transCode, transit,
                               account, name, entryType, discretionary, effectiveDate, creditAmount, skipFlag,
                               accountID)
    SELECT a.co, @calendarId, 'new', SUM(a.debitAmount), 'Transfer', 'OFFSET', MAX(a.seq) + 1, '22',
           MAX(ISNULL(sb.transit, cb.transit)), MAX(ISNULL(sb.account, cb.account)), MAX(c.name), 'Transfer',
           a.discretionary, a.effectiveDate, SUM(a.debitAmount), 1, a.accountID
    FROM CAchTransfers a
    JOIN Company c ON c.co = a.co
    LEFT JOIN SBankAccount sb ON sb.accountId = a.accountID
    LEFT JOIN CBankAccount cb ON cb.co = a.co AND cb.accountId = a.accountID
    WHERE a.calendarId = @calendarId AND a.entrydesc = 'Transfer' AND a.skipFlag = 0 AND ISNULL(a.achBatch, '') = ''
    GROUP BY a.co, a.discretionary, a.effectiveDate, a.accountID
GO
