-- The service bureau's own bank accounts (loaded after demo.sql): the trust account the demo
-- company's direct deposits are paid from is the bureau's, so checks drawn on it are entered in
-- the service-bureau ledger.
INSERT INTO SBankAccount (accountId, description, transit, account, accountType, postGL)
  VALUES ('SB-TRUST', 'Service bureau trust account', '322271627', '000987654321', 1, 1)
