-- The service bureaus of the installation: the payee of the transfer checks of the companies
-- they serve (Company.sbCode names a company's bureau). A company whose code names no bureau
-- pays its transfer checks to itself.
IF OBJECT_ID('dbo.SServiceBureau') IS NULL
CREATE TABLE dbo.SServiceBureau (
    sbCode varchar(10) NOT NULL PRIMARY KEY,
    name varchar(60) NULL,
    address1 varchar(60) NULL,
    address2 varchar(60) NULL,
    city varchar(40) NULL,
    state varchar(2) NULL,
    zip varchar(10) NULL
)
GO
