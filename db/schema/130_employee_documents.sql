-- An employee's pictures and filed documents, and its values of the company's custom tab fields.

-- A picture is held in the row; a filed document is a file of the document tree whose full path
-- the row keeps. relatedEntity is the GUID of the employee's record the document belongs to.
CREATE TABLE dbo.EPicture (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    pcode varchar(40) NULL,
    picture varbinary(max) NULL,
    documentType varchar(60) NULL,
    relatedEntity varchar(40) NULL,
    version int NULL,
    notes varchar(max) NULL,
    documentPath varchar(512) NULL,
    FileExtension varchar(20) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_EPicture_Employee ON dbo.EPicture (co, ID, documentType)
GO

-- One value of one custom tab field, as text whatever the field's kind; the tab and field
-- identifiers are the company's.
CREATE TABLE dbo.ECustomTabData (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    tabId varchar(20) NULL,
    fieldId varchar(20) NULL,
    fieldValue varchar(max) NULL,
    GUIDFIELD uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY
)
GO

CREATE INDEX IX_ECustomTabData_Employee ON dbo.ECustomTabData (co, ID, tabId, fieldId)
GO
