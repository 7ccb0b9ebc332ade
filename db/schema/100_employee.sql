-- The employee server's tables: the employee master record and the records the server's runtime
-- reaches first (education, addresses with their future changes, position history, benefit
-- packages, payroll-group links, paychecks with their detail lines). The other employee tables
-- join as their records gain their rules.

CREATE TABLE dbo.EInfo (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    firstname varchar(30) NULL,
    middlename varchar(30) NULL,
    lastname varchar(30) NULL,
    BusinessName varchar(60) NULL,
    IsBusiness int NOT NULL DEFAULT 0,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EEdu (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    school varchar(60) NULL,
    years varchar(20) NULL,
    gpa float NULL,
    graduated int NULL,
    major varchar(60) NULL,
    degree varchar(60) NULL,
    classes varchar(255) NULL,
    awards varchar(255) NULL,
    notes varchar(2000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    firstNameUsed varchar(30) NULL,
    lastNameUsed varchar(30) NULL,
    schoolCity varchar(40) NULL,
    schoolState varchar(2) NULL,
    schoolZip varchar(10) NULL,
    schoolPhone varchar(20) NULL,
    attendanceStartDate datetime NULL,
    attendanceEndDate datetime NULL
)
GO

CREATE TABLE dbo.EAddress (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    address1 varchar(60) NULL,
    address2 varchar(60) NULL,
    city varchar(40) NULL,
    state varchar(2) NULL,
    zip varchar(10) NULL,
    addressType varchar(20) NULL,
    phoneNumber varchar(20) NULL,
    printOnCheck int NULL,
    county varchar(40) NULL,
    foreignAddress1 varchar(60) NULL,
    foreignAddress2 varchar(60) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- An employee's ACH addresses (addressType 'ACHAddress') abroad: the receiver's address of an IAT
    -- entry to that country.
    country varchar(3) NULL,
    foreignCity varchar(50) NULL,
    foreignProvince varchar(50) NULL,
    foreignPostalCode varchar(50) NULL
)
GO

CREATE TABLE dbo.EmployeeFutureChanges (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    effectiveDate datetime NULL,
    requestDate datetime NULL,
    fieldName varchar(60) NULL,
    fieldValue varchar(255) NULL,
    priorValue varchar(255) NULL,
    requestUser varchar(64) NULL,
    requestComplete int NULL,
    relatedEntity varchar(40) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EmployeePositionHistory (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    effectiveDate datetime NULL,
    position varchar(60) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    -- The position fields of a future-dated change (the employee's fields of the same names).
    startDate datetime NULL,
    endDate datetime NULL,
    empStatus varchar(50) NULL,
    empType varchar(50) NULL,
    payGroup varchar(50) NULL,
    cc1 varchar(50) NULL,
    cc2 varchar(50) NULL,
    cc3 varchar(50) NULL,
    cc4 varchar(50) NULL,
    cc5 varchar(50) NULL,
    wcc varchar(50) NULL,
    defaultHours float NULL,
    payFrequency varchar(50) NULL,
    autoPay varchar(50) NULL,
    jobCode varchar(50) NULL,
    positionCode varchar(50) NULL,
    title varchar(60) NULL,
    eeoClass varchar(50) NULL,
    flsaOTExempt int NULL,
    workPhone varchar(20) NULL,
    workPhoneExt varchar(10) NULL,
    mailStop varchar(50) NULL,
    seasonal int NULL,
    supervisorID varchar(10) NULL,
    user1 varchar(50) NULL,
    user2 varchar(50) NULL,
    user3 varchar(50) NULL,
    user4 varchar(50) NULL,
    user5 varchar(50) NULL,
    user6 varchar(50) NULL,
    user7 varchar(50) NULL,
    user8 varchar(50) NULL,
    miscCheck1 int NULL,
    miscCheck2 int NULL,
    miscCheck3 int NULL,
    miscCheck4 int NULL,
    miscCheck5 int NULL,
    departmentChangeReason varchar(255) NULL,
    socCode varchar(50) NULL,
    hireDate datetime NULL,
    termDate datetime NULL,
    rateCode varchar(20) NULL,
    salary float NULL,
    rate float NULL,
    ratePer varchar(20) NULL,
    lastDayWorked datetime NULL,
    termReason varchar(60) NULL,
    rateChangeReason varchar(255) NULL,
    requestDate datetime NULL,
    lastChange datetime NULL,
    lastChangeUser varchar(64) NULL
)
GO

CREATE TABLE dbo.EBenefitPackageStatus (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    benefitPackage varchar(20) NULL,
    dateOffered datetime NULL,
    startDate datetime NULL,
    endDate datetime NULL,
    PACKAGEGUID uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EBenefitPackageStatusDetail (
    PACKAGEGUID varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    ItemDet varchar(1) NULL,
    ItemCode varchar(20) NULL,
    ItemSubCode varchar(20) NULL,
    ItemStatus int NULL,
    StatusDate datetime NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    CurrentStatus int NULL,
    DeclineReason varchar(255) NULL,
    EventType varchar(60) NULL
)
GO

CREATE TABLE dbo.LEmployeePayrollGroup (
    co varchar(10) NOT NULL,
    identity1 varchar(40) NULL,
    identity2 varchar(40) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EPayHist (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    checkDate datetime NULL,
    calcOrder int NULL,
    net money NULL,
    VOIDEDTRANS varchar(40) NULL,
    CALENDARID varchar(40) NULL,
    CHECKATTRIBUTEID varchar(40) NULL,
    TRANS uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE TABLE dbo.EPayHistDetail (
    TRANS varchar(40) NOT NULL,
    co varchar(10) NOT NULL,
    subTrans int NULL,
    det varchar(1) NULL,
    detCode varchar(10) NULL,
    amount money NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
