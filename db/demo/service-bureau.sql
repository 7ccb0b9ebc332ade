-- The service bureau's own bank accounts (loaded after demo.sql): the trust account the demo
-- company's direct deposits are paid from is the bureau's, so checks drawn on it are entered in
-- the service-bureau ledger.
INSERT INTO SBankAccount (accountId, description, transit, account, accountType, postGL)
  VALUES ('SB-TRUST', 'Service bureau trust account', '322271627', '000987654321', 1, 1)

-- The bureau as the preparer and transmitter of its clients' W-2 and state wage files, by preparer
-- code (with the user id and software vendor code of the W-2 wage file's submitter record), and as
-- the signer of their quarterly returns (every client's, full tax service or not), with
-- its paid preparer's PTIN for the federal returns. It keeps no signature bitmap: a signed copy
-- says so in its warnings.
INSERT INTO SPreparer (preparerCode, ein, name, address, city, state, zip, contactName, phone, email, userId,
                       vendorCode, signerName, signerTitle, signerSsn, signerPhone, signerPhoneExt, signerEmail,
                       signOtherReturns, signFullServiceReturns, preparerCanDiscuss, designeeCanDiscuss,
                       designeeName, designeePhone, designeePin, hidePart6)
  VALUES ('BUREAU', '94-1234567', 'Service Bureau Payroll', '200 Commerce Way', 'Fresno', 'CA', '93721',
          'Payroll Tax Desk', '(559) 555-0100', 'taxdesk@bureau.example', 'BUREAU24', '0417',
          'Maria Okafor', 'Tax Manager', '123-45-6789', '(559) 555-0104', '12', 'mokafor@bureau.example',
          1, 1, 1, 0, '', '', '', 0)
INSERT INTO SPreparerTax (preparerCode, taxCode, ssnPtin) VALUES ('BUREAU', 'FUTA', 'P01234567')

-- The bureau's report archive (the storeroom), a folder of the runtime home: the year's
-- transmittal forms of a client with the full storeroom service are filed there.
INSERT INTO SService (serviceName, description, path) VALUES ('Storeroom', 'Report archive', 'storeroom/')
