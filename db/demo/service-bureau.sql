-- The service bureau's own bank accounts (loaded after demo.sql): the trust account the demo
-- company's direct deposits are paid from is the bureau's, so checks drawn on it are entered in
-- the service-bureau ledger.
INSERT INTO SBankAccount (accountId, description, transit, account, accountType, postGL)
  VALUES ('SB-TRUST', 'Service bureau trust account', '322271627', '000987654321', 1, 1)

-- The bureau as the preparer and transmitter of its clients' state wage files, by preparer code.
INSERT INTO SPreparer (preparerCode, ein, name, address, city, state, zip, contactName, phone, email)
  VALUES ('BUREAU', '94-1234567', 'Service Bureau Payroll', '200 Commerce Way', 'Fresno', 'CA', '93721',
          'Payroll Tax Desk', '(559) 555-0100', 'taxdesk@bureau.example')

-- The bureau's report archive (the storeroom), a folder of the runtime home: the year's
-- transmittal forms of a client with the full storeroom service are filed there.
INSERT INTO SService (serviceName, description, path) VALUES ('Storeroom', 'Report archive', 'storeroom/')
