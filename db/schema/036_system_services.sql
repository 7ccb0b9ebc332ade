-- The installation's services by name. "Storeroom" is the report archive: its path is the root
-- folder the archived payroll reports are kept under. properties is the service's settings text.
CREATE TABLE dbo.SService (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    serviceName varchar(40) NOT NULL UNIQUE,
    description varchar(60) NULL,
    path varchar(260) NULL,
    properties varchar(4000) NULL
)
GO
