-- Tables of the employee's HR and ACA records that the earlier schema files do not hold, and the
-- tab name of a custom table row.

-- The cost centres an employee supervises: one row per cost-centre level and value, with its
-- priority among the supervisors of that centre, whether the supervisor is notified, and the name
-- the row is described by.
CREATE TABLE dbo.ECostCenterSupervisors (
    co varchar(10) NOT NULL,
    costCenterLevel varchar(255) NULL,
    costCenterValue varchar(255) NULL,
    ID varchar(10) NOT NULL,
    priority int NULL,
    notify int NULL,
    supervisorID varchar(255) NULL,
    name varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECostCenterSupervisors_Employee ON dbo.ECostCenterSupervisors (co, ID)
GO

-- The individuals covered under an employee's yearly ACA coverage record (CoverageGuid), with one
-- flag per month in which each was covered.
CREATE TABLE dbo.EmployeeACACoverageDependents (
    BirthDate datetime NULL,
    co varchar(10) NOT NULL,
    CoverageGuid uniqueidentifier NULL,
    FirstName varchar(255) NULL,
    id varchar(10) NOT NULL,
    LastName varchar(255) NULL,
    Month1 int NULL,
    Month10 int NULL,
    Month11 int NULL,
    Month12 int NULL,
    Month2 int NULL,
    Month3 int NULL,
    Month4 int NULL,
    Month5 int NULL,
    Month6 int NULL,
    Month7 int NULL,
    Month8 int NULL,
    Month9 int NULL,
    Ssn varchar(255) NULL,
    dependentID varchar(255) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeACACoverageDependents_Employee ON dbo.EmployeeACACoverageDependents (co, id, CoverageGuid)
GO

-- An employee's yearly ACA filing data: cost, offer code and safe-harbour code per month, hours,
-- the lowest coverage cost and the state of its electronic filing. The record's interface carries
-- the hours and the costs as dates; the table keeps them as the numbers they are.
CREATE TABLE dbo.EmployeeACAData (
    AllowRecalc int NULL,
    CalcMethod varchar(255) NULL,
    co varchar(10) NOT NULL,
    CorrectionNumber int NULL,
    HoursWorked float NULL,
    id varchar(10) NOT NULL,
    IsEFiled int NULL,
    MinCoverageCost float NULL,
    Month10Cost float NULL,
    Month10CoverageCode varchar(255) NULL,
    Month10SafeHarborCode varchar(255) NULL,
    Month11Cost float NULL,
    Month11CoverageCode varchar(255) NULL,
    Month11SafeHarborCode varchar(255) NULL,
    Month12Cost float NULL,
    Month12CoverageCode varchar(255) NULL,
    Month12SafeHarborCode varchar(255) NULL,
    Month1Cost float NULL,
    Month1CoverageCode varchar(255) NULL,
    Month1SafeHarborCode varchar(255) NULL,
    Month2Cost float NULL,
    Month2CoverageCode varchar(255) NULL,
    Month2SafeHarborCode varchar(255) NULL,
    Month3Cost float NULL,
    Month3CoverageCode varchar(255) NULL,
    Month3SafeHarborCode varchar(255) NULL,
    Month4Cost float NULL,
    Month4CoverageCode varchar(255) NULL,
    Month4SafeHarborCode varchar(255) NULL,
    Month5Cost float NULL,
    Month5CoverageCode varchar(255) NULL,
    Month5SafeHarborCode varchar(255) NULL,
    Month6Cost float NULL,
    Month6CoverageCode varchar(255) NULL,
    Month6SafeHarborCode varchar(255) NULL,
    Month7Cost float NULL,
    Month7CoverageCode varchar(255) NULL,
    Month7SafeHarborCode varchar(255) NULL,
    Month8Cost float NULL,
    Month8CoverageCode varchar(255) NULL,
    Month8SafeHarborCode varchar(255) NULL,
    Month9Cost float NULL,
    Month9CoverageCode varchar(255) NULL,
    Month9SafeHarborCode varchar(255) NULL,
    RecordID int NULL,
    SubmissionID int NULL,
    Year int NULL,
    UseHours int NULL,
    CoverageGuid uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeACAData_Employee ON dbo.EmployeeACAData (co, id, Year)
GO

-- An employee's work opportunity tax credit screening: the answers of the questionnaire, the
-- dates of the paper trail, the approval and the new-hire credit, and who created and changed it.
CREATE TABLE dbo.EWotc (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    ssn varchar(255) NULL,
    EmployeeID varchar(255) NULL,
    DateOfBirth datetime NULL,
    PendingStatusID int NULL,
    DateSendToClient datetime NULL,
    DateReceivedFromClient datetime NULL,
    IsApproved varchar(255) NULL,
    ApprovalStatusID int NULL,
    ApplicationFileDate datetime NULL,
    ApplicationReceiveDate datetime NULL,
    NotEligible int NULL,
    DateForm8850Faxed datetime NULL,
    DateForm8850Emailed datetime NULL,
    Q1 varchar(255) NULL,
    Q2 varchar(255) NULL,
    Q3 datetime NULL,
    Q4 datetime NULL,
    Q5 varchar(255) NULL,
    Q6 varchar(255) NULL,
    Q7 varchar(255) NULL,
    Q7DOB datetime NULL,
    Q8 varchar(255) NULL,
    Q8a varchar(255) NULL,
    Q8LastName varchar(255) NULL,
    Q8FirstName varchar(255) NULL,
    Q8MiddleName varchar(255) NULL,
    Q8City varchar(255) NULL,
    Q8State varchar(255) NULL,
    Q8b varchar(255) NULL,
    Q8c varchar(255) NULL,
    Q8d varchar(255) NULL,
    Q9 varchar(255) NULL,
    Q9a varchar(255) NULL,
    Q9LastName varchar(255) NULL,
    Q9FirstName varchar(255) NULL,
    Q9MiddleName varchar(255) NULL,
    Q9City varchar(255) NULL,
    Q9State varchar(255) NULL,
    Q10 varchar(255) NULL,
    Q10a varchar(255) NULL,
    Q10b varchar(255) NULL,
    Q11 varchar(255) NULL,
    Q11a varchar(255) NULL,
    Q11b varchar(255) NULL,
    Q11c varchar(255) NULL,
    Q11LastName varchar(255) NULL,
    Q11FirstName varchar(255) NULL,
    Q11MiddleName varchar(255) NULL,
    Q11City varchar(255) NULL,
    Q11State varchar(255) NULL,
    Q12 varchar(255) NULL,
    Q12ConvictionDate datetime NULL,
    Q12ConvictionType varchar(255) NULL,
    Q12ReleaseDate datetime NULL,
    Q13 varchar(255) NULL,
    Q13a varchar(255) NULL,
    Q13RRCName varchar(255) NULL,
    Q14 varchar(255) NULL,
    Q15 varchar(255) NULL,
    Q15a varchar(255) NULL,
    Q15b varchar(255) NULL,
    Q15c varchar(255) NULL,
    Q16 varchar(255) NULL,
    Q16a varchar(255) NULL,
    Q16b varchar(255) NULL,
    Q16c varchar(255) NULL,
    Q16d varchar(255) NULL,
    Q16e varchar(255) NULL,
    Q16f varchar(255) NULL,
    Q16g varchar(255) NULL,
    Q17 varchar(255) NULL,
    Q18a varchar(255) NULL,
    Q18b varchar(255) NULL,
    Q18c varchar(255) NULL,
    QW11 varchar(255) NULL,
    EmployerSelection varchar(255) NULL,
    CorvandaTransferDateTime datetime NULL,
    SignedW11FormReceived int NULL,
    SignedW11FormReceivedDate datetime NULL,
    NewHireTaxCreditIsTaken int NULL,
    CreatedDateTime datetime NULL,
    CreatedBy varchar(255) NULL,
    UpdatedDateTime datetime NULL,
    UpdatedBy varchar(255) NULL,
    TicketID varchar(255) NULL,
    NewHireCreditReportedToClient int NULL,
    NewHireCreditReportedYear varchar(255) NULL,
    NewHireReportedAfterOriginalReport int NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EWotc_Employee ON dbo.EWotc (co, id)
GO

