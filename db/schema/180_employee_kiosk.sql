-- The employee's self-service records: its election settings (one row per employee, keyed by the
-- employee identifier), the messages queued for it, and its hire sources.

CREATE TABLE dbo.EmployeeKioskElectionSettings (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    paystubNotification int NOT NULL DEFAULT 0,
    electronicVoucher int NOT NULL DEFAULT 0,
    onlineTaxForm int NOT NULL DEFAULT 0,
    approvalNotificationDisabled int NOT NULL DEFAULT 0,
    approvalNotificationFrequency int NULL,
    approvalNotificationLastCheck datetime NULL,
    approvalNotificationLastSent datetime NULL,
    onlineAcaForm int NOT NULL DEFAULT 0,
    turbotax int NOT NULL DEFAULT 0,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeKioskElectionSettings_Employee ON dbo.EmployeeKioskElectionSettings (co, ID)
GO

-- Deleting a payroll removes its messages by calendarID.
CREATE TABLE dbo.EmployeeKioskMessages (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    complete int NOT NULL DEFAULT 0,
    messageType varchar(60) NULL,
    completeDateTime datetime NULL,
    messageSendDate datetime NULL,
    createdDateTime datetime NULL,
    deliveryAddress varchar(255) NULL,
    sentAddress varchar(255) NULL,
    entityGuid varchar(40) NULL,
    calendarID varchar(40) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EmployeeKioskMessages_Employee ON dbo.EmployeeKioskMessages (co, ID, messageSendDate)
GO

CREATE INDEX IX_EmployeeKioskMessages_Calendar ON dbo.EmployeeKioskMessages (calendarID)
GO

CREATE TABLE dbo.EHireSource (
    co varchar(10) NOT NULL,
    id varchar(10) NOT NULL,
    hireSource varchar(60) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO
