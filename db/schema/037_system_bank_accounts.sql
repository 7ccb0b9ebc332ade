-- The service bureau's bank accounts, by accountId. A company's transfers name the account a
-- check is drawn on; when the installation lists that account here with accountType 1 (a
-- service-bureau account), a committed paycheck drawn on it is entered in the service-bureau
-- ledger (SBGLEntry), and a reversal check reverses its check's entry. An account of type 0 is a
-- plain bank account. postGL: the account's checks are posted to the general ledger.
CREATE TABLE dbo.SBankAccount (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    accountId varchar(36) NOT NULL UNIQUE,
    description varchar(60) NULL,
    transit varchar(9) NULL,
    account varchar(20) NULL,
    accountType int NOT NULL DEFAULT 0,
    postGL int NOT NULL DEFAULT 0
)
GO

-- A database whose companies kept their service-bureau accounts in their own lists: those
-- accounts become the installation's, so their checks keep their ledger entries.
INSERT INTO SBankAccount (accountId, description, transit, account, accountType, postGL)
SELECT c.accountId, c.description, c.transit, c.account, 1, c.postGL
FROM CBankAccount c
WHERE c.accountType = 1 AND NOT EXISTS (SELECT 1 FROM SBankAccount s WHERE s.accountId = c.accountId)
GO
