-- Future-dated changes of employee fields: the position history with every position field, the
-- company's list of employee fields (the type of each and whether it may be left blank), and the
-- company's captions of the miscellaneous checks and user fields, of which an empty one means
-- that field is not in use.

-- The position history: one row per change of an employee's job or pay situation, in force from
-- effectiveDate; its fields are the employee's fields of the same names, apart from rateCode,
-- salary, rate and ratePer. The older text column "position" stays as it was.
ALTER TABLE dbo.EmployeePositionHistory ADD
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
GO

-- The employee fields a pending change can name, by field name: dataType is the column's type
-- ("varchar", "float", "datetime", or "bit" for a yes/no flag), allowBlank 1 when the field may be
-- emptied.
CREATE TABLE dbo.CEmployeeField (
    fieldName varchar(60) NOT NULL PRIMARY KEY,
    dataType varchar(20) NOT NULL,
    allowBlank int NOT NULL DEFAULT 1,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

INSERT INTO dbo.CEmployeeField (fieldName, dataType, allowBlank) VALUES
    ('address1', 'varchar', 1), ('address2', 'varchar', 1), ('city', 'varchar', 1),
    ('state', 'varchar', 1), ('zip', 'varchar', 1), ('county', 'varchar', 1),
    ('country', 'varchar', 1), ('foreignAddress1', 'varchar', 1), ('foreignAddress2', 'varchar', 1),
    ('foreignProvince', 'varchar', 1), ('foreignPostalCode', 'varchar', 1), ('foreignCity', 'varchar', 1),
    ('empStatus', 'varchar', 0), ('empType', 'varchar', 1), ('payGroup', 'varchar', 1),
    ('cc1', 'varchar', 1), ('cc2', 'varchar', 1), ('cc3', 'varchar', 1), ('cc4', 'varchar', 1),
    ('cc5', 'varchar', 1), ('wcc', 'varchar', 1), ('defaultHours', 'float', 1),
    ('payFrequency', 'varchar', 0), ('autoPay', 'varchar', 1), ('jobCode', 'varchar', 1),
    ('positionCode', 'varchar', 1), ('title', 'varchar', 1), ('eeoClass', 'varchar', 1),
    ('flsaOTExempt', 'bit', 1), ('workPhone', 'varchar', 1), ('workPhoneExt', 'varchar', 1),
    ('mailStop', 'varchar', 1), ('seasonal', 'bit', 1), ('supervisorID', 'varchar', 1),
    ('user1', 'varchar', 1), ('user2', 'varchar', 1), ('user3', 'varchar', 1), ('user4', 'varchar', 1),
    ('user5', 'varchar', 1), ('user6', 'varchar', 1), ('user7', 'varchar', 1), ('user8', 'varchar', 1),
    ('miscCheck1', 'bit', 1), ('miscCheck2', 'bit', 1), ('miscCheck3', 'bit', 1),
    ('miscCheck4', 'bit', 1), ('miscCheck5', 'bit', 1), ('departmentChangeReason', 'varchar', 1),
    ('socCode', 'varchar', 1), ('hireDate', 'datetime', 0), ('termDate', 'datetime', 1),
    ('lastDayWorked', 'datetime', 1), ('termReason', 'varchar', 1)
GO

-- The captions of the company's miscellaneous checks (1-5) and user fields (1-8).
ALTER TABLE dbo.Company ADD miscCheckText1 varchar(30) NULL, miscCheckText2 varchar(30) NULL,
    miscCheckText3 varchar(30) NULL, miscCheckText4 varchar(30) NULL, miscCheckText5 varchar(30) NULL,
    userFieldText1 varchar(30) NULL, userFieldText2 varchar(30) NULL, userFieldText3 varchar(30) NULL,
    userFieldText4 varchar(30) NULL, userFieldText5 varchar(30) NULL, userFieldText6 varchar(30) NULL,
    userFieldText7 varchar(30) NULL, userFieldText8 varchar(30) NULL
GO
