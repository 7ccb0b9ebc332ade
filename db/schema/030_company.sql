-- The company component's tables: companies with their options and defaults, and their
-- set-up: pay frequencies, calendars and batches, earning, deduction and tax codes, employee
-- statuses and types, payroll groups, services, custom tabs, applicants, check attributes,
-- insurance plans, frequency codes and workers' compensation settings.

CREATE TABLE dbo.Company (
    co varchar(10) NOT NULL PRIMARY KEY,
    name varchar(100) NULL,
    parentCo varchar(10) NULL,
    state char(2) NULL,
    nextEmployeeID varchar(10) NULL,
    currentDate datetime NULL,
    checkDate datetime NULL,
    currentCalendarId varchar(36) NULL,
    reptFromProcess int NOT NULL DEFAULT 0,
    reptToProcess int NOT NULL DEFAULT 0,
    defaultEmployeeStatus varchar(10) NULL,
    defaultPayFrequency varchar(10) NULL,
    defaultCC1 varchar(20) NULL,
    defaultCC2 varchar(20) NULL,
    defaultCC3 varchar(20) NULL,
    defaultCC4 varchar(20) NULL,
    defaultCC5 varchar(20) NULL,
    ccCaption1 varchar(30) NULL,
    ccCaption2 varchar(30) NULL,
    ccCaption3 varchar(30) NULL,
    ccCaption4 varchar(30) NULL,
    ccCaption5 varchar(30) NULL,
    startDateRule varchar(30) NULL,
    startDate datetime NULL,
    rateStartDateRule varchar(30) NULL,
    accrualStartDateRule varchar(30) NULL,
    deductionStartDateRule varchar(30) NULL,
    earningStartDateRule varchar(30) NULL,
    wcStartDateRule varchar(30) NULL,
    dedStartDateOption varchar(30) NULL,
    autoPayStartDateOption varchar(30) NULL,
    laborAllocationOption varchar(30) NULL,
    prevailingWageOption varchar(30) NULL,
    newRecordStartDateOption varchar(30) NULL,
    newRecordDefaultStartDate datetime NULL,
    prenotePeriod int NOT NULL DEFAULT 10,
    useSSYTD int NOT NULL DEFAULT 0,
    -- The company's own VBScript text: save hooks and other procedures.
    script text NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- Start-date options name the date that chooses an employee's dated records of a kind ("Entered
    -- Date", "CHECK DATE", "BATCH PERIOD BEGIN", ...). Switches are 0/1 unless noted.
    defaultRegularEarnCode varchar(10) NULL,
    defaultSalaryEarnCode varchar(10) NULL,
    rateLookupOption int NOT NULL DEFAULT 0,
    rateStartDateOption varchar(30) NULL,
    insuranceStartDateOption varchar(30) NULL,
    workCompStartDateOption varchar(30) NULL,
    useRateSourceOrder int NOT NULL DEFAULT 0,
    -- Letters "a".."j", one per rate source, in the order they are tried.
    rateSourceOrder varchar(10) NULL,
    -- 0 highest, 1 lowest positive, 2 the line's own, 3 the first found.
    rateSelectionMethod int NOT NULL DEFAULT 0,
    rateAdjustmentMethod int NOT NULL DEFAULT 0,
    keepEnteredRate int NOT NULL DEFAULT 0,
    ratesByDetailBeginDate int NOT NULL DEFAULT 0,
    ratesAtLineDate int NOT NULL DEFAULT 0,
    rropUseHighestRate int NOT NULL DEFAULT 0,
    fillDetailFieldsFromRates int NOT NULL DEFAULT 0,
    rateCodeFromLaborFields int NOT NULL DEFAULT 0,
    overwriteDetailFields int NOT NULL DEFAULT 0,
    -- Bit flags; 2 keeps quiet about employees without a workers' compensation class.
    optionFlags int NOT NULL DEFAULT 0,
    defaultCheckAttributes varchar(36) NULL,
    -- 1: a check's pay date is its period begin date.
    payDateOption int NOT NULL DEFAULT 0,
    -- 1: rates are chosen at the period begin date.
    rateDateSetting int NOT NULL DEFAULT 0,
    -- Seconds one call into the company's script may run before it is stopped; 0 is the default of
    -- 300 seconds.
    scriptTimeLimit int NOT NULL DEFAULT 0,
    -- The company's holds (1 = on hold): a company on any hold cannot submit a payroll.
    billingHold int NOT NULL DEFAULT 0,
    csrHold int NOT NULL DEFAULT 0,
    taxHold int NOT NULL DEFAULT 0,
    operationsHold int NOT NULL DEFAULT 0,
    adminHold int NOT NULL DEFAULT 0,
    -- The last day of the company's closed tax periods: no payroll may be paid on or before it.
    taxPeriodClosedThrough datetime NULL,
    -- Whether the company may pay a payroll whose check date has passed, or is today.
    allowBackdatedPayroll int NOT NULL DEFAULT 0,
    allowSameDayPayroll int NOT NULL DEFAULT 0,
    -- The company's status: "Nolog" marks a company prepared for deletion.
    status varchar(20) NOT NULL DEFAULT 'Active',
    -- When the company's input is due (a text such as "10:00 AM"), written into the note of an
    -- automatic submission.
    inputTime varchar(20) NULL,
    -- Minutes a submitted payroll waits before it runs: submitted here (localStartDelay) or from
    -- elsewhere (startDelay). 0 runs at once; a negative delay holds the run for an operator.
    localStartDelay int NOT NULL DEFAULT 0,
    startDelay int NOT NULL DEFAULT 0,
    payrollFlags int NOT NULL DEFAULT 0,
    -- The service bureau (SServiceBureau) the company's transfer checks are payable to.
    sbCode varchar(10) NULL,
    -- The option naming the start date of a new employee accrual ("HIRE DATE", "CHECK DATE",
    -- "ENTERED DATE", ...; empty for the check date).
    rateOptionsStartDateField varchar(30) NULL,
    -- "Standard": a leave's hours over the calendar year of the check date; any other value over the 365 days up to it.
    fmlaPeriodMethod varchar(30) NULL,
    -- The captions of the miscellaneous checks (1-5) and user fields (1-8); empty: not in use.
    miscCheckText1 varchar(30) NULL,
    miscCheckText2 varchar(30) NULL,
    miscCheckText3 varchar(30) NULL,
    miscCheckText4 varchar(30) NULL,
    miscCheckText5 varchar(30) NULL,
    userFieldText1 varchar(30) NULL,
    userFieldText2 varchar(30) NULL,
    userFieldText3 varchar(30) NULL,
    userFieldText4 varchar(30) NULL,
    userFieldText5 varchar(30) NULL,
    userFieldText6 varchar(30) NULL,
    userFieldText7 varchar(30) NULL,
    userFieldText8 varchar(30) NULL,
    -- The company's employer facts for the year-end forms.
    federalId varchar(20) NULL,
    address1 varchar(60) NULL,
    address2 varchar(60) NULL,
    city varchar(40) NULL,
    zip varchar(10) NULL,
    phone varchar(20) NULL,
    employerKind varchar(10) NULL,
    w2Include3PSP int NOT NULL DEFAULT 0,
    -- 1: the company reports with its parent company (parentCo), whose taxes stand in for the
    -- ones the company does not keep itself on its year-end forms.
    consolidationOption int NOT NULL DEFAULT 0,
    -- 1: the company's payrolls are verified by their SQL tests before they are processed.
    verifyPayroll int NOT NULL DEFAULT 0,
    -- The hours one paycheck line may carry in a pay period, when the company needs more than the
    -- paycheck's own bound (the hours of a leap year). NULL or 0 keeps that bound.
    maxHoursPerPeriod float NULL,
    -- What the state wage files say of the employer (360_state_wage_files.sql): the type of
    -- employment and the tax type code (one character each), whether the business has ended, a
    -- second employer name and the company's contact.
    employmentCode varchar(1) NULL,
    taxTypeCode varchar(1) NULL,
    terminatingBusiness int NOT NULL DEFAULT 0,
    alternateName varchar(100) NULL,
    contactName varchar(60) NULL,
    contactPhone varchar(30) NULL
)
GO

CREATE TABLE dbo.CPayFrequency (
    co varchar(10) NOT NULL,
    code varchar(10) NOT NULL,
    description varchar(60) NULL,
    taxPeriods float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, code)
)
GO

-- A calendar entry: one payroll of a pay frequency. status: Scheduled, Open, Queued,
-- Submitted, Processing, Processed.
CREATE TABLE dbo.CCalendar (
    co varchar(10) NOT NULL,
    calendarId varchar(36) NOT NULL PRIMARY KEY,
    payFrequency varchar(10) NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    checkDate datetime NULL,
    status varchar(20) NOT NULL DEFAULT 'Scheduled',
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- runType: "Regular", "Bonus", "Adjustment", ... with the codes the run blocks (comma lists).
    -- process: the payroll's process number once processed (yyyymmddnn).
    runType varchar(20) NOT NULL DEFAULT 'Regular',
    calendarCode varchar(10) NULL,
    process int NOT NULL DEFAULT 0,
    firstOfMonth int NOT NULL DEFAULT 0,
    lastOfMonth int NOT NULL DEFAULT 0,
    lastOfQuarter int NOT NULL DEFAULT 0,
    earnBlocks varchar(200) NULL,
    dedBlocks varchar(200) NULL,
    taxBlocks varchar(200) NULL,
    billingBlocked int NOT NULL DEFAULT 0,
    agencyChecksBlocked int NOT NULL DEFAULT 0,
    accrualsBlocked int NOT NULL DEFAULT 0,
    accrualAccumulationBlocked int NOT NULL DEFAULT 0,
    calcLock int NOT NULL DEFAULT 0,
    runJobId varchar(36) NULL,
    processTime datetime NULL,
    -- finished: 1 once the run's last step is done with the entry; the company's current entry moves
    -- past finished entries. runInfo: the notes of the run that processed the entry.
    finished int NOT NULL DEFAULT 0,
    runInfo varchar(1000) NULL,
    -- 1 blocks the printing of checks with the payroll; a run type whose overridesBlocks is set puts
    -- its own value in place of the entry's.
    checkPrinting int NOT NULL DEFAULT 0,
    -- The calendar entry's own hold and its note.
    calendarHold int NOT NULL DEFAULT 0,
    note varchar(2000) NULL,
    -- A payroll whose money the bureau does not move (1: blocked); a run type with overridesBlocks
    -- set decides with its own flag instead.
    transfersBlocked int NOT NULL DEFAULT 0,
    -- Whether a payroll's ACH transactions are blocked (1); the run type's flag stands in for the
    -- entry's when its overridesBlocks is not 0.
    blockAch int NOT NULL DEFAULT 0,
    -- A payroll's deposit flags: deposits blocked, the day's deposits made again together, the last
    -- payroll of the year, a California credit deposited whatever the rules say. The run type's
    -- flags stand in for the entry's when its overridesBlocks is not 0.
    taxDepositBlocked int NOT NULL DEFAULT 0,
    redoDayDeposits int NOT NULL DEFAULT 0,
    lastPayrollOfYear int NOT NULL DEFAULT 0,
    forceCreditDeposit int NOT NULL DEFAULT 0
)
GO

CREATE TABLE dbo.CCalendarDetail (
    co varchar(10) NOT NULL,
    calendarId varchar(36) NOT NULL,
    batch varchar(10) NOT NULL,
    periodBegin datetime NULL,
    periodEnd datetime NULL,
    checkDate datetime NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    description varchar(60) NULL,
    checkAttributes varchar(36) NULL,
    -- The state of each batch of a payroll: pay entries of a batch in Closed or Submitted are ready
    -- to be calculated.
    status varchar(20) NOT NULL DEFAULT 'Open',
    PRIMARY KEY (calendarId, batch)
)
GO

CREATE TABLE dbo.CEarn (
    co varchar(10) NOT NULL,
    ecode varchar(10) NOT NULL,
    description varchar(60) NULL,
    calcCode varchar(10) NULL,
    rate float NOT NULL DEFAULT 0,
    units float NOT NULL DEFAULT 0,
    amount float NOT NULL DEFAULT 0,
    frequency varchar(10) NULL,
    minimum float NOT NULL DEFAULT 0,
    maximum float NOT NULL DEFAULT 0,
    annualMaximum float NOT NULL DEFAULT 0,
    agency varchar(10) NULL,
    calcCodeLocked int NOT NULL DEFAULT 0,
    rateLocked int NOT NULL DEFAULT 0,
    unitsLocked int NOT NULL DEFAULT 0,
    amountLocked int NOT NULL DEFAULT 0,
    frequencyLocked int NOT NULL DEFAULT 0,
    minimumLocked int NOT NULL DEFAULT 0,
    maximumLocked int NOT NULL DEFAULT 0,
    annualMaximumLocked int NOT NULL DEFAULT 0,
    tabled int NOT NULL DEFAULT 0,
    beginDateFlag int NOT NULL DEFAULT 0,
    agencyLocked int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- earnType: "Reg", "OT", "OT-Weighted", "GTL", "Memo", "Memo Hours", "MemoGrsRecpt", "Tips", ...
    -- usePayPeriod: 0 the line's own dates, 1 the pay period's. calendarCode: when set, the code
    -- is paid only in calendar entries of that code. blockedTaxes: tax codes, comma separated, that
    -- the earning never counts towards.
    earnType varchar(30) NOT NULL DEFAULT 'Reg',
    hoursWorked int NOT NULL DEFAULT 1,
    fixedAgency int NOT NULL DEFAULT 0,
    usePayPeriod int NOT NULL DEFAULT 0,
    calendarCode varchar(10) NULL,
    inRegularRate int NOT NULL DEFAULT 1,
    multiplier float NOT NULL DEFAULT 1,
    rateAdder float NOT NULL DEFAULT 0,
    rateCode varchar(10) NULL,
    reducesAutoPay int NOT NULL DEFAULT 0,
    matchingDeduction varchar(10) NULL,
    runType varchar(20) NULL,
    blockedTaxes varchar(200) NULL,
    inHistory int NOT NULL DEFAULT 0,
    otPremium int NOT NULL DEFAULT 0,
    -- The W-2 box of the earning ("12D", "10", "14", ...), where the W-2 and the wage file report
    -- it, and the label of its box 14 line.
    w2Box varchar(10) NULL,
    box14Description varchar(60) NULL,
    PRIMARY KEY (co, ecode)
)
GO

CREATE TABLE dbo.CDed (
    co varchar(10) NOT NULL,
    dcode varchar(10) NOT NULL,
    description varchar(60) NULL,
    priority float NOT NULL DEFAULT 0,
    calcCode varchar(10) NULL,
    rate float NOT NULL DEFAULT 0,
    frequency varchar(10) NULL,
    agency varchar(10) NULL,
    minimum float NOT NULL DEFAULT 0,
    maximum float NOT NULL DEFAULT 0,
    annualMaximum float NOT NULL DEFAULT 0,
    calcCodeLocked int NOT NULL DEFAULT 0,
    frequencyLocked int NOT NULL DEFAULT 0,
    agencyLocked int NOT NULL DEFAULT 0,
    minimumLocked int NOT NULL DEFAULT 0,
    maximumLocked int NOT NULL DEFAULT 0,
    annualMaximumLocked int NOT NULL DEFAULT 0,
    tabled int NOT NULL DEFAULT 0,
    is401k int NOT NULL DEFAULT 0,
    pretax int NOT NULL DEFAULT 0,
    arrears int NOT NULL DEFAULT 0,
    electronicPayment int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- dedType: "401k", "Roth", "Section125", "FSA", "DepCare", "Garnishment", "Loan", "Other", ...
    dedType varchar(20) NOT NULL DEFAULT 'Other',
    makeup int NOT NULL DEFAULT 0,
    compensationLimit int NOT NULL DEFAULT 0,
    paidViaDirectDeposit int NOT NULL DEFAULT 0,
    fixedAgency int NOT NULL DEFAULT 0,
    usePayPeriod int NOT NULL DEFAULT 0,
    calendarCode varchar(10) NULL,
    payDuringPrenote int NOT NULL DEFAULT 1,
    bracketOption varchar(10) NULL,
    -- Marks a company's deduction and earning codes that history paychecks use.
    inHistory int NOT NULL DEFAULT 0,
    -- A deduction code's W-2 box code ("12AA", "12BB", ...).
    w2Box varchar(10) NULL,
    -- A deduction code's locks on what an employee's deduction may override (1: locked).
    disallowOverrideCalcCode int NOT NULL DEFAULT 0,
    disallowOverrideRate int NOT NULL DEFAULT 0,
    disallowOverrideFrequency int NOT NULL DEFAULT 0,
    disallowOverrideAgency int NOT NULL DEFAULT 0,
    disallowOverrideMinimum int NOT NULL DEFAULT 0,
    disallowOverrideMaximum int NOT NULL DEFAULT 0,
    disallowOverrideAnnualMaximum int NOT NULL DEFAULT 0,
    -- The label of the deduction's box 14 line.
    box14Description varchar(60) NULL,
    PRIMARY KEY (co, dcode)
)
GO

-- Tax codes a company pays, from a start date on.
CREATE TABLE dbo.CTax (
    co varchar(10) NOT NULL,
    tcode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    description varchar(60) NULL,
    priority int NOT NULL DEFAULT 0,
    unemployment int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- employeeTax 0: a tax the employer pays. taxCodeSlot: which of a line's tcode1..tcode4 names
    -- the tax's jurisdiction. properties: a property block with, among others, "ERTaxBase".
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
    -- Three texts a tax code keeps for its agency's returns (the Puerto Rico withholding's texts
    -- of the state wage record).
    other1 varchar(30) NULL,
    other2 varchar(30) NULL,
    other3 varchar(30) NULL,
    -- A second identifier with the agency, the employer name registered for this tax, the
    -- employee record code and the payment method of the state wage files (360).
    alternateAccountNumber varchar(30) NULL,
    nameOverride varchar(100) NULL,
    employeeRecordCode varchar(10) NULL,
    paymentMethod varchar(20) NULL,
    -- The W-2 group of a local tax: localities of one group share the employee's forms.
    w2LocalGroup varchar(20) NULL,
    PRIMARY KEY (co, tcode, startDate)
)
GO

-- Employee statuses; statusClass "A" active, "L" on leave, "T" terminated.
CREATE TABLE dbo.CEmployeeStatus (
    co varchar(10) NOT NULL,
    code varchar(10) NOT NULL,
    description varchar(60) NULL,
    statusClass varchar(2) NOT NULL DEFAULT 'A',
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, code)
)
GO

CREATE TABLE dbo.CEmployeeType (
    co varchar(10) NOT NULL,
    code varchar(10) NOT NULL,
    description varchar(60) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, code)
)
GO

-- Payroll groups: criteria is a condition on the employee table (EInfo) that chooses the
-- group's members; members are kept in CPayrollGroupMember.
CREATE TABLE dbo.CPayrollGroup (
    co varchar(10) NOT NULL,
    groupId varchar(36) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    criteria varchar(1000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.CPayrollGroupMember (
    co varchar(10) NOT NULL,
    groupId varchar(36) NOT NULL,
    ID varchar(10) NOT NULL,
    PRIMARY KEY (groupId, ID)
)
GO

-- Services a company takes; options is a property block (key=value pairs joined by "&").
CREATE TABLE dbo.CService (
    co varchar(10) NOT NULL,
    serviceCode varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    serviceType varchar(20) NULL,
    options varchar(2000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The company's services: the level a service is taken at ("Full" for a tax service whose
    -- bureau holds the company's tax money in escrow).
    serviceLevel varchar(20) NULL,
    PRIMARY KEY (co, serviceCode, startDate)
)
GO

CREATE TABLE dbo.CCustomTab (
    co varchar(10) NOT NULL,
    tabId int NOT NULL PRIMARY KEY,
    tabName varchar(60) NOT NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.CCustomTabField (
    co varchar(10) NOT NULL,
    fieldId int NOT NULL PRIMARY KEY,
    tabId int NOT NULL,
    fieldName varchar(60) NOT NULL,
    source varchar(60) NULL,
    defaultValue varchar(255) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.CApplicant (
    co varchar(10) NOT NULL,
    applicantId varchar(36) NOT NULL PRIMARY KEY,
    firstname varchar(40) NULL,
    lastname varchar(40) NULL,
    homePhone varchar(20) NULL,
    ethnicity varchar(20) NULL,
    email varchar(100) NULL,
    positionCode varchar(20) NULL,
    veteranDesc varchar(60) NULL,
    disabilityDesc varchar(60) NULL,
    citizenship varchar(40) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

CREATE TABLE dbo.CCheckAttributeDetail (
    co varchar(10) NOT NULL,
    checkAttributeID varchar(36) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    attributeValue varchar(255) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- What a check attribute sets on the paychecks it governs (the columns carry the paycheck's
    -- names): blocked codes are comma lists, each code followed by a comma.
    specialCheck int NOT NULL DEFAULT 0,
    taxFrequency varchar(10) NULL,
    deductionMultiplier int NOT NULL DEFAULT 1,
    dedBlocks varchar(200) NULL,
    earnBlocks varchar(200) NULL,
    taxBlocks varchar(200) NULL,
    dirDepBlocked int NOT NULL DEFAULT 0,
    accrualsBlocked int NOT NULL DEFAULT 0,
    distributionsBlocked int NOT NULL DEFAULT 0,
    userMemo varchar(200) NULL,
    checkstubMemo varchar(200) NULL,
    blockInsurance int NOT NULL DEFAULT 0,
    dirDepBlocks varchar(200) NULL,
    ovFITWPercent float NOT NULL DEFAULT 0,
    ovSITWPercent float NOT NULL DEFAULT 0,
    weeksWorkedBlocked int NOT NULL DEFAULT 0,
    blockAdditionalTax int NOT NULL DEFAULT 0
)
GO

CREATE TABLE dbo.CInsPlan (
    co varchar(10) NOT NULL,
    icode varchar(10) NOT NULL,
    description varchar(60) NULL,
    dedCode varchar(10) NULL,
    pretaxDedCode varchar(10) NULL,
    deductNetOfContribution int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- ageBasis "B" birth date, "H" hire date; spreadMethod "Annualize", "No 5th", ...; planType
    -- "Medical", "Dental", "FSA", "DepCare", ...; erMonthlyMax: the employer's share per month.
    erEarnCode varchar(10) NULL,
    ageBasis char(1) NULL,
    ageRated int NOT NULL DEFAULT 0,
    compensationBased int NOT NULL DEFAULT 0,
    spreadMethod varchar(20) NULL,
    calcType varchar(10) NULL,
    scriptFunction varchar(1000) NULL,
    comment varchar(200) NULL,
    planDate datetime NULL,
    erMonthlyMax float NOT NULL DEFAULT 0,
    planType varchar(20) NULL,
    payeePayment int NOT NULL DEFAULT 0,
    -- What an employee's insurance enrolment reads of its company plan to price and spread it.
    -- premiumBasis: "A"/"M"/"W" coverage from salary per year/month/week priced at the plan's cost,
    --   "S" a rate per 1,000 of annual salary, any other value a tier rate of the premium table
    --   (CInsPlanRate); for "FSA"/"DepCare" plans "M" and "W" give 12 and 52 elections a year.
    -- The per-period spreading method is the plan's spreadMethod.
    -- coverageEndRule: "" the enrolment's end date, "EndOfMonth" the end of the termination month,
    --   "TermDate" the termination date, for a terminated employee.
    -- ageDate: the plan's age reference date; ageAsOfJanuary1 1: ages are taken on January 1.
    -- erContributionBasis: "Flat", "Salary", "Premium" (or empty), "Table"; erContribution is a percent
    --   for "Salary"/"Premium" and an amount for "Flat"/"Table"; erContributionMax caps the monthly
    --   contribution (0: none). maximumSalary caps the salary coverage and contributions are based on.
    -- coveragePercent: coverage as a percent of salary (0: 100); coverageRoundTo/coverageRoundMode:
    --   rounding of salary coverage to a multiple (0: none; mode 0 nearest, 1 up, 2 down).
    -- minimumAmount/maximumAmount: annual bounds of coverage and of an FSA/DepCare election (0: none).
    -- multipleChildren 0: two or more covered children bill the family tier.
    -- bankAccountRequired 1: the enrolment must carry the payee's bank account.
    premiumBasis varchar(1) NULL,
    coverageEndRule varchar(20) NULL,
    ageDate datetime NULL,
    ageAsOfJanuary1 int NOT NULL DEFAULT 0,
    erContributionBasis varchar(20) NULL,
    erContribution float NOT NULL DEFAULT 0,
    erContributionMax float NOT NULL DEFAULT 0,
    maximumSalary float NOT NULL DEFAULT 0,
    coveragePercent float NOT NULL DEFAULT 0,
    coverageRoundTo int NOT NULL DEFAULT 0,
    coverageRoundMode int NOT NULL DEFAULT 0,
    minimumAmount float NOT NULL DEFAULT 0,
    maximumAmount float NOT NULL DEFAULT 0,
    multipleChildren int NOT NULL DEFAULT 1,
    custom1Label varchar(30) NULL,
    custom2Label varchar(30) NULL,
    custom3Label varchar(30) NULL,
    custom4Label varchar(30) NULL,
    bankAccountRequired int NOT NULL DEFAULT 0,
    coverageUnit float NOT NULL DEFAULT 0,
    subtractCredit int NOT NULL DEFAULT 0,
    maximumChildren int NOT NULL DEFAULT 0,
    maximumChildAge int NOT NULL DEFAULT 0,
    familyLabel varchar(30) NULL,
    -- What a new insurance enrolment's coverage start and a covered person's relationship class read.
    -- CInsPlan.coverageStartRule: the plan's waiting rule, from the employee's service date ("HireDate",
    --   "90Days", "3Months", "FirstOfMonth3Months", "FirstOfMonth", "January1st",
    --   "FirstOfMonth30Days", "FirstOfMonth60Days", "FirstOfMonth90Days", "EligibilityDate",
    --   "EligibilityDateCalc").
    -- SRelationship: the installation's relationship codes of dependents, each with the class it
    --   stands for ("Spouse", "Child" or another); an empty table leaves every code standing for
    --   itself.
    coverageStartRule varchar(30) NULL,
    -- CInsPlan.premiumFunction: the script expression that prices a plan of premium basis "C".
    -- CInsPlanContribution: the employer's monthly contribution by coverage level, from an age on, for
    --   a plan whose erContributionBasis is "Table" and whose erContribution is 0; the columns and
    --   the band rule are CInsPlanCost's.
    premiumFunction varchar(1000) NULL,
    PRIMARY KEY (co, icode)
)
GO

-- Frequency codes of recurring amounts. A code is due on a check date inside the amount's
-- begin and end dates when at least minDays days have passed since it was last due and, when
-- periodInMonth is n > 0, the check date falls in the nth week of its month (days 1-7 are the
-- first week).
CREATE TABLE dbo.CFrequencyCode (
    co varchar(10) NOT NULL,
    code varchar(10) NOT NULL,
    description varchar(60) NULL,
    minDays int NOT NULL DEFAULT 0,
    periodInMonth int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The period a frequency code follows for accruals ("M", "Q1".."Q3", "SA1".."SA6",
    -- "A01".."A12") and whether a missed period is made up on the next check.
    baseFrequency varchar(10) NULL,
    allowMakeup int NOT NULL DEFAULT 0,
    PRIMARY KEY (co, code)
)
GO

CREATE TABLE dbo.CWCSettings (
    co varchar(10) NOT NULL PRIMARY KEY,
    defaultWcc varchar(10) NULL,
    codeRequired int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
