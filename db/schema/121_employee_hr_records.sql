-- An employee's HR and personal records: dependents, contacts, previous employers, verification
-- and veteran status, events, warnings, certifications, licences, skills, trainings, reviews,
-- services, assets, leaves, injuries, notes and custom table rows. Each row belongs to one
-- employee through co and ID.

-- A dependent or beneficiary of an employee (or both), numbered within the employee by dependentID.
CREATE TABLE dbo.EDep (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    dependentID varchar(255) NULL,
    lastName varchar(255) NULL,
    firstName varchar(255) NULL,
    middleName varchar(255) NULL,
    address1 varchar(255) NULL,
    address2 varchar(255) NULL,
    city varchar(255) NULL,
    state varchar(255) NULL,
    zip varchar(255) NULL,
    country varchar(255) NULL,
    telephone varchar(255) NULL,
    relationship varchar(255) NULL,
    sex varchar(255) NULL,
    birthDate datetime NULL,
    smoker int NULL,
    ssn varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    dependent int NULL,
    beneficiary int NULL,
    handicapped int NULL,
    studentStatus varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EDep_Employee ON dbo.EDep (co, ID)
GO

-- An emergency contact of an employee.
CREATE TABLE dbo.EEmerg (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    name varchar(255) NULL,
    relationship varchar(255) NULL,
    homePhone varchar(255) NULL,
    workPhone varchar(255) NULL,
    address1 varchar(255) NULL,
    address2 varchar(255) NULL,
    city varchar(255) NULL,
    state varchar(255) NULL,
    zip varchar(255) NULL,
    county varchar(255) NULL,
    country varchar(255) NULL,
    cellPhone varchar(255) NULL,
    emailAddress varchar(255) NULL,
    IsPrimaryContact int NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EEmerg_Employee ON dbo.EEmerg (co, ID)
GO

-- A previous employer of an employee.
CREATE TABLE dbo.EPrevEmpl (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    employer varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    salary float NULL,
    salaryPer varchar(255) NULL,
    jobTitle varchar(255) NULL,
    notes varchar(max) NULL,
    termReason varchar(255) NULL,
    duties varchar(max) NULL,
    phone varchar(255) NULL,
    businessType varchar(255) NULL,
    supervisor varchar(255) NULL,
    canContact int NULL,
    contacted int NULL,
    address varchar(255) NULL,
    city varchar(255) NULL,
    state varchar(255) NULL,
    zip varchar(255) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EPrevEmpl_Employee ON dbo.EPrevEmpl (co, ID)
GO

-- The employment verification of an employee.
CREATE TABLE dbo.EEVS (
    co varchar(10) NOT NULL,
    EVSDate datetime NULL,
    EVSResult varchar(255) NULL,
    ID varchar(10) NOT NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EEVS_Employee ON dbo.EEVS (co, ID)
GO

-- The veteran status of an employee.
CREATE TABLE dbo.EVeteranStatus (
    ActiveDuty int NULL,
    co varchar(10) NOT NULL,
    DischargeDate datetime NULL,
    ID varchar(10) NOT NULL,
    ServiceBranch varchar(255) NULL,
    ServiceCategory varchar(255) NULL,
    ServiceRelatedDisability int NULL,
    VeteranCode varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EVeteranStatus_Employee ON dbo.EVeteranStatus (co, ID)
GO

-- An HR event of an employee.
CREATE TABLE dbo.EEvent (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    eventCode varchar(255) NULL,
    description varchar(255) NULL,
    date datetime NULL,
    nextDate datetime NULL,
    notes varchar(max) NULL,
    user1string varchar(255) NULL,
    user2string varchar(255) NULL,
    user1date datetime NULL,
    user2date datetime NULL,
    user1double float NULL,
    user2double float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EEvent_Employee ON dbo.EEvent (co, ID)
GO

-- A disciplinary warning of an employee.
CREATE TABLE dbo.EWarning (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    warningCode varchar(255) NULL,
    warningDesc varchar(255) NULL,
    issuedBy varchar(255) NULL,
    warningDate datetime NULL,
    actionTaken varchar(255) NULL,
    eeSigned int NULL,
    notes varchar(max) NULL,
    followUpDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EWarning_Employee ON dbo.EWarning (co, ID)
GO

-- A certification an employee holds.
CREATE TABLE dbo.ECertification (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    certificationCode varchar(255) NULL,
    description varchar(255) NULL,
    certificationNumber varchar(255) NULL,
    effectiveDate datetime NULL,
    expirationDate datetime NULL,
    companyPaid float NULL,
    employeePaid float NULL,
    notes varchar(max) NULL,
    reimbursed int NULL,
    notificationID varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECertification_Employee ON dbo.ECertification (co, ID)
GO

-- A licence an employee holds.
CREATE TABLE dbo.ELicense (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    licenseCode varchar(255) NULL,
    state varchar(255) NULL,
    issueDate datetime NULL,
    expirationDate datetime NULL,
    licenseNumber varchar(255) NULL,
    notes varchar(max) NULL,
    notificationID varchar(255) NULL,
    examDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ELicense_Employee ON dbo.ELicense (co, ID)
GO

-- A skill of an employee.
CREATE TABLE dbo.ESkill (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    skillCode varchar(255) NULL,
    skillDescription varchar(255) NULL,
    date datetime NULL,
    proficiency varchar(255) NULL,
    notes varchar(max) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ESkill_Employee ON dbo.ESkill (co, ID)
GO

-- A training an employee took or is scheduled for.
CREATE TABLE dbo.ETraining (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    trainingCode varchar(255) NULL,
    description varchar(255) NULL,
    level varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    companyPaid float NULL,
    employeePaid float NULL,
    notes varchar(max) NULL,
    reimbursed int NULL,
    status varchar(255) NULL,
    scheduledDate datetime NULL,
    expirationDate datetime NULL,
    renewalFrequency varchar(255) NULL,
    instructor varchar(255) NULL,
    certificate varchar(255) NULL,
    category varchar(255) NULL,
    hours float NULL,
    score float NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ETraining_Employee ON dbo.ETraining (co, ID)
GO

-- A performance review of an employee.
CREATE TABLE dbo.EReview (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    date datetime NULL,
    reviewer varchar(255) NULL,
    rating varchar(255) NULL,
    reviewersNotes varchar(max) NULL,
    employeesNotes varchar(max) NULL,
    raiseAmount float NULL,
    newPayAmount float NULL,
    newPayPer varchar(255) NULL,
    newPosition varchar(255) NULL,
    nextReviewDate datetime NULL,
    effectiveDate datetime NULL,
    score float NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EReview_Employee ON dbo.EReview (co, ID)
GO

-- A company service an employee takes part in.
CREATE TABLE dbo.EServices (
    co varchar(10) NOT NULL,
    service varchar(255) NULL,
    ID varchar(10) NOT NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    status varchar(255) NULL,
    active int NULL,
    other varchar(255) NULL,
    SERVICEID uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EServices_Employee ON dbo.EServices (co, ID)
GO

-- A company asset in an employee's keeping.
CREATE TABLE dbo.ECompanyAsset (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    receiptDate datetime NULL,
    returnDate datetime NULL,
    assetCode varchar(255) NULL,
    model varchar(255) NULL,
    serial varchar(255) NULL,
    value float NULL,
    comments varchar(max) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECompanyAsset_Employee ON dbo.ECompanyAsset (co, ID)
GO

-- A family and medical leave case of an employee.
CREATE TABLE dbo.EFamilyMedicalLeave (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    fmlaCode varchar(255) NULL,
    fmlaDesc varchar(255) NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    eventDate datetime NULL,
    daysTaken int NULL,
    illnessDesc varchar(255) NULL,
    notes varchar(max) NULL,
    hoursTaken float NULL,
    fmlaEligibilityReason varchar(255) NULL,
    fmlaEligible int NULL,
    totalHours float NULL,
    rejectedNotes varchar(max) NULL,
    rejected int NULL,
    approvalNotes varchar(max) NULL,
    approved int NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EFamilyMedicalLeave_Employee ON dbo.EFamilyMedicalLeave (co, ID)
GO

-- A leave of absence of an employee.
CREATE TABLE dbo.ELeave (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    loaCode varchar(255) NULL,
    loaDesc varchar(255) NULL,
    leaveDate datetime NULL,
    returnDate datetime NULL,
    paid int NULL,
    notes varchar(max) NULL,
    projectedReturnDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ELeave_Employee ON dbo.ELeave (co, ID)
GO

-- A disability an employee disclosed.
CREATE TABLE dbo.EDisability (
    co varchar(10) NOT NULL,
    DisabilityCode varchar(255) NULL,
    DisclosureDate datetime NULL,
    ID varchar(10) NOT NULL,
    Notes varchar(max) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EDisability_Employee ON dbo.EDisability (co, ID)
GO

-- An injury or illness case of an employee.
CREATE TABLE dbo.EOsha (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    injuryDate datetime NULL,
    caseNumber varchar(255) NULL,
    injuryType varchar(255) NULL,
    onPremises int NULL,
    injuryLocation varchar(255) NULL,
    injuryActivity varchar(255) NULL,
    injuryDesc varchar(max) NULL,
    bodyPart varchar(255) NULL,
    objectCausingInjury varchar(255) NULL,
    daysMissed int NULL,
    daysRestrictedOrTransferred int NULL,
    physicianName varchar(255) NULL,
    physicianAddress1 varchar(255) NULL,
    physicianAddress2 varchar(255) NULL,
    physicianCity varchar(255) NULL,
    physicianState varchar(255) NULL,
    physicianZip varchar(255) NULL,
    physicianPhone varchar(255) NULL,
    hospitalName varchar(255) NULL,
    hospitalAddress1 varchar(255) NULL,
    hospitalAddress2 varchar(255) NULL,
    hospitalCity varchar(255) NULL,
    hospitalState varchar(255) NULL,
    hospitalZip varchar(255) NULL,
    hospitalPhone varchar(255) NULL,
    injuryResult varchar(255) NULL,
    injuryCategory varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EOsha_Employee ON dbo.EOsha (co, ID)
GO

-- A note about an employee, by category and code.
CREATE TABLE dbo.EmployeeNotes (
    Category varchar(255) NULL,
    co varchar(10) NOT NULL,
    CreatedBy varchar(255) NULL,
    Description varchar(255) NULL,
    EffectiveDate datetime NULL,
    EnteredBy varchar(255) NULL,
    ID varchar(10) NOT NULL,
    NextDate datetime NULL,
    NoteCode varchar(255) NULL,
    NoteText varchar(max) NULL,
    Status varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeNotes_Employee ON dbo.EmployeeNotes (co, ID)
GO

-- One row of a company-defined custom table of an employee.
CREATE TABLE dbo.ECustomTableData (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    text1 varchar(255) NULL,
    text2 varchar(255) NULL,
    text3 varchar(255) NULL,
    text4 varchar(255) NULL,
    text5 varchar(255) NULL,
    text6 varchar(255) NULL,
    text7 varchar(255) NULL,
    text8 varchar(255) NULL,
    text9 varchar(255) NULL,
    text10 varchar(255) NULL,
    largeText1 varchar(max) NULL,
    largeText2 varchar(max) NULL,
    largeText3 varchar(max) NULL,
    largeText4 varchar(max) NULL,
    largeText5 varchar(max) NULL,
    date1 datetime NULL,
    date2 datetime NULL,
    date3 datetime NULL,
    date4 datetime NULL,
    date5 datetime NULL,
    date6 datetime NULL,
    date7 datetime NULL,
    date8 datetime NULL,
    date9 datetime NULL,
    date10 datetime NULL,
    bool1 int NULL,
    bool2 int NULL,
    bool3 int NULL,
    bool4 int NULL,
    bool5 int NULL,
    combo1 varchar(255) NULL,
    combo2 varchar(255) NULL,
    combo3 varchar(255) NULL,
    combo4 varchar(255) NULL,
    combo5 varchar(255) NULL,
    numeric1 float NULL,
    numeric2 float NULL,
    numeric3 float NULL,
    numeric4 float NULL,
    numeric5 float NULL,
    numeric6 float NULL,
    numeric7 float NULL,
    int1 int NULL,
    int2 int NULL,
    int3 int NULL,
    int4 int NULL,
    int5 int NULL,
    phone1 varchar(255) NULL,
    phone2 varchar(255) NULL,
    phone3 varchar(255) NULL,
    tabId varchar(255) NULL,
    ROWID uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- The name of the custom table tab a row belongs to, beside its identifier.
    tabName varchar(255) NULL
)
GO

CREATE INDEX IX_ECustomTableData_Employee ON dbo.ECustomTableData (co, ID)
GO
