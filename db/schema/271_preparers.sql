-- The preparers who submit the W-2 wage file (its submitter record), by preparer code: the
-- submitter's EIN, name and address, the contact, and the user id, resubmission wage file
-- identifier and software vendor code the Social Security Administration gave.
IF OBJECT_ID('dbo.SPreparer') IS NULL
CREATE TABLE dbo.SPreparer (
    preparerCode varchar(20) NOT NULL PRIMARY KEY,
    ein varchar(20) NULL,
    name varchar(60) NULL,
    address varchar(60) NULL,
    city varchar(40) NULL,
    state varchar(2) NULL,
    zip varchar(10) NULL,
    contactName varchar(60) NULL,
    phone varchar(30) NULL,
    phoneExtension varchar(10) NULL,
    email varchar(80) NULL,
    fax varchar(30) NULL,
    userId varchar(20) NULL,
    resubWfid varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The software vendor code the Social Security Administration gave the maker of the software
    -- that writes the wage file (its submitter record, with the software code 99 of off-the-shelf
    -- software).
    vendorCode varchar(10) NULL,
    -- The identifier an agency gave the preparer as transmitter, and a second contact text, of the
    -- state wage files (360_state_wage_files.sql).
    agentIdentifier varchar(20) NULL,
    altContact varchar(60) NULL,
    -- The signature block of the quarterly returns (433_preparer_signer.sql).
    signerName varchar(60) NULL,
    signerTitle varchar(40) NULL,
    signerSsn varchar(11) NULL,
    signerPhone varchar(30) NULL,
    signerPhoneExt varchar(10) NULL,
    signerEmail varchar(80) NULL,
    signatureFile varchar(260) NULL,
    signOtherReturns int NOT NULL DEFAULT 0,
    signFullServiceReturns int NOT NULL DEFAULT 0,
    preparerCanDiscuss int NOT NULL DEFAULT 0,
    designeeCanDiscuss int NOT NULL DEFAULT 0,
    designeeName varchar(60) NULL,
    designeePhone varchar(30) NULL,
    designeePin varchar(10) NULL,
    hidePart6 int NOT NULL DEFAULT 0
)
GO
