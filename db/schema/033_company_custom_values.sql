-- The company's own values of its custom tab fields (the employees' are in ECustomTabData).
-- A field without a row here has its defaultValue.
CREATE TABLE dbo.CCustomTabValue (
    co varchar(10) NOT NULL,
    tabId int NOT NULL,
    fieldId int NOT NULL,
    fieldValue varchar(1000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, fieldId)
)
GO
