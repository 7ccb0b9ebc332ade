-- Tax liabilities of a payroll: the columns the liability step writes and reads, the company
-- tax-code columns that steer it, the tax-table column that says how a liability's amount is
-- computed, and the procedures the step calls.
--
-- A liability row is one tax code of one calendar entry: transtype "L" for a liability, "C" for a
-- credit; amount is the money owed (a credit's amount is the credit taken, positive), taxable the
-- wages it was figured on. Each column is added only when the table does not have it yet.
-- The federal codes with their variants run to 15 characters ("SS43PRCOVID22-R",
-- "C43PRCOBRA-CR"): a table made narrower before is made again while it holds no rows, and an
-- older table that holds rows gets the new columns below.
IF NOT EXISTS (SELECT * FROM dbo.CTaxLiability)
BEGIN
    DROP TABLE dbo.CTaxLiability
    CREATE TABLE dbo.CTaxLiability (
        co varchar(10) NOT NULL,
        calendarId varchar(40) NULL,
        tcode varchar(20) NULL,
        checkDate datetime NULL,
        amount money NULL,
        guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
        transtype varchar(2) NULL,
        liabilityDate datetime NULL,
        process int NULL,
        taxable money NULL,
        seq int NULL,
        depositId varchar(40) NULL
    )
END
GO
BEGIN TRY
    CREATE INDEX IX_CTaxLiability_calendarId ON dbo.CTaxLiability (calendarId)
END TRY
BEGIN CATCH
END CATCH
GO

-- Company tax codes: how often the tax is deposited ("Never" when it is not), whether the
-- liability step leaves the amount as the payroll's checks withheld and owe it (noRecompute 1,
-- the default; 0 has the step recompute it from the tax table), whether a
-- credit is limited per quarter by its tax table's limit (quarterLimit 1). The company's own rate
-- of a tax (an unemployment experience rate) is companyRate.
-- The company's tax codes take the long federal codes as well: made again, as the company and
-- pay set-up schemas define it, while it holds no rows.
IF NOT EXISTS (SELECT * FROM dbo.CTax)
BEGIN
    DROP TABLE dbo.CTax
    CREATE TABLE dbo.CTax (
        co varchar(10) NOT NULL,
        tcode varchar(20) NOT NULL,
        startDate datetime NOT NULL,
        endDate datetime NULL,
        description varchar(60) NULL,
        priority int NOT NULL DEFAULT 0,
        unemployment int NOT NULL DEFAULT 0,
        guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
        employeeTax int NOT NULL DEFAULT 1,
        stateTax int NOT NULL DEFAULT 0,
        overrideWageLimit float NOT NULL DEFAULT 0,
        companyRate float NOT NULL DEFAULT 0,
        calcSetting int NOT NULL DEFAULT 0,
        calcAmount float NOT NULL DEFAULT 0,
        calcParameter varchar(60) NULL,
        properties varchar(1000) NULL,
        taxCodeSlot int NOT NULL DEFAULT 1,
        autoMakeup int NOT NULL DEFAULT 0,
        depositFrequency varchar(20) NULL,
        noRecompute int NOT NULL DEFAULT 1,
        quarterLimit int NOT NULL DEFAULT 0,
        -- The name a state's tax agency knows the company by in ACH tax payments (a company tax code).
        achName varchar(22) NULL,
        depositWith varchar(20) NULL,
        exempt int NOT NULL DEFAULT 0,
        -- A company tax's employer account number, and whether it is reported as a local tax.
        taxId varchar(30) NULL,
        localFlag int NOT NULL DEFAULT 0,
        -- The return tab's 'Other 1' to 'Other 3' texts (Other 1 holds a private plan's number), and a
        -- private plan: a tax the company pays to a plan of its own at the rate 0 (privatePlan 1).
        other1 varchar(60) NULL,
        privatePlanRate float NOT NULL DEFAULT 0,
        privatePlan int NOT NULL DEFAULT 0,
        other2 varchar(30) NULL,
        other3 varchar(30) NULL,
        alternateAccountNumber varchar(30) NULL,
        nameOverride varchar(100) NULL,
        employeeRecordCode varchar(10) NULL,
        paymentMethod varchar(20) NULL,
        -- The W-2 group of a local tax: localities of one group share the employee's forms.
        w2LocalGroup varchar(20) NULL,
        PRIMARY KEY (co, tcode, startDate)
    )
END
GO

-- The liabilities of a payroll from its committed history, dbo.KVT_GenTaxLiab_AddCTaxLiability, are
-- written by the procedure of 246_payroll_line_groupings.sql (dropped and made again there, so it
-- can be run on an older database). COBRA credits are the next procedure's.

-- The COBRA premium credits of a payroll: its tax lines coded "C" + variant + "COBRA-CR", as
-- credits after the liabilities. The second argument is the company's third-party sick pay
-- withholding code, whose withholding the credit may not offset; the credit lines carry their
-- own codes, so it is not read here.
IF OBJECT_ID('dbo.KVT_GenTaxLiab_AddCTaxLiability_Cobra') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTaxLiab_AddCTaxLiability_Cobra
GO
CREATE PROCEDURE dbo.KVT_GenTaxLiab_AddCTaxLiability_Cobra @calendarId varchar(40), @fitw3p varchar(10)
AS
BEGIN
    DECLARE @next int
    SELECT @next = ISNULL(MAX(seq), 0) FROM CTaxLiability WHERE calendarId = @calendarId
    INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, checkDate, liabilityDate, process, amount, taxable, seq)
    SELECT c.co, c.calendarId, d.detCode, 'C', c.checkDate, c.checkDate, c.process, SUM(d.amount),
           SUM(CAST(d.rate AS money)), @next + ROW_NUMBER() OVER (ORDER BY d.detCode)
    FROM CCalendar c
    JOIN EPayHist h ON h.co = c.co AND h.calendarId = c.calendarId
    JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
    WHERE c.calendarId = @calendarId AND d.det = 'T' AND d.detCode LIKE '%COBRA-CR'
    GROUP BY d.detCode, c.co, c.calendarId, c.checkDate, c.process
END
GO

-- The labor distribution of the MO discount: the payroll's MODSC rows are made again from its
-- MO rows, each the negative 2 percent share of the MO amount it carries; the liability step
-- books the discount itself.
IF OBJECT_ID('dbo.KVT_GenTaxLiab_AddMODSC_Labor') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTaxLiab_AddMODSC_Labor
GO
CREATE PROCEDURE dbo.KVT_GenTaxLiab_AddMODSC_Labor @calendarId varchar(40)
AS
BEGIN
    DELETE FROM ELaborDist WHERE calendarId = @calendarId AND det = 'T' AND detCode = 'MODSC'
    INSERT INTO ELaborDist (Trans, TransType, det, detCode, hours, rate, amount, cc1, cc2, cc3, cc4, cc5, jobCode,
                            calendarId, CO)
    SELECT Trans, TransType, 'T', 'MODSC', 0, 0, -ROUND(amount * 0.02, 2), cc1, cc2, cc3, cc4, cc5, jobCode,
           calendarId, CO
    FROM ELaborDist WHERE calendarId = @calendarId AND det = 'T' AND detCode = 'MO'
END
GO

-- The labor distribution of a deferred social security liability: each employer social security
-- row ("SS" + variant + "-R") of the payroll gets its two deferred halves as rows of their own
-- codes, made again on every call.
IF OBJECT_ID('dbo.CreateSSCovidELaborDistRows') IS NOT NULL
    DROP PROCEDURE dbo.CreateSSCovidELaborDistRows
GO
CREATE PROCEDURE dbo.CreateSSCovidELaborDistRows @calendarId varchar(40)
AS
BEGIN
    DELETE FROM ELaborDist WHERE calendarId = @calendarId AND det = 'T'
        AND (detCode LIKE 'SS%COVID21-R' OR detCode LIKE 'SS%COVID22-R')
    INSERT INTO ELaborDist (Trans, TransType, det, detCode, hours, rate, amount, cc1, cc2, cc3, cc4, cc5, jobCode,
                            calendarId, CO)
    SELECT Trans, TransType, 'T', LEFT(detCode, LEN(detCode) - 2) + 'COVID21-R', hours, rate,
           ROUND(amount / 2, 2), cc1, cc2, cc3, cc4, cc5, jobCode, calendarId, CO
    FROM ELaborDist WHERE calendarId = @calendarId AND det = 'T' AND detCode LIKE 'SS%-R'
        AND detCode NOT LIKE '%COVID%'
    INSERT INTO ELaborDist (Trans, TransType, det, detCode, hours, rate, amount, cc1, cc2, cc3, cc4, cc5, jobCode,
                            calendarId, CO)
    SELECT Trans, TransType, 'T', LEFT(detCode, LEN(detCode) - 2) + 'COVID22-R', hours, rate,
           amount - ROUND(amount / 2, 2), cc1, cc2, cc3, cc4, cc5, jobCode, calendarId, CO
    FROM ELaborDist WHERE calendarId = @calendarId AND det = 'T' AND detCode LIKE 'SS%-R'
        AND detCode NOT LIKE '%COVID%'
END
GO

-- The liabilities of a payroll for the service bureau's tax escrow: entry text, liability date,
-- amount, tax code, check date, and the code the deposit runs under ("3PTY" for third-party sick
-- pay withholding, which the third party deposits; otherwise the tax code itself).
IF OBJECT_ID('dbo.KVT_GenTaxLiab_GatherLiabilities') IS NOT NULL
    DROP PROCEDURE dbo.KVT_GenTaxLiab_GatherLiabilities
GO
CREATE PROCEDURE dbo.KVT_GenTaxLiab_GatherLiabilities @calendarId varchar(40)
AS
    SELECT 'TAX ' + transtype AS entry, liabilityDate, amount, tcode, checkDate,
           CASE WHEN tcode LIKE '%3P' THEN '3PTY' ELSE tcode END AS depositCode
    FROM CTaxLiability
    WHERE calendarId = @calendarId AND amount <> 0
    ORDER BY seq, tcode
GO
