-- Future-dated changes of employee fields: the position history with every position field, the
-- company's list of employee fields (the type of each and whether it may be left blank), and the
-- company's captions of the miscellaneous checks and user fields, of which an empty one means
-- that field is not in use.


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

