-- System tax codes of the states whose tables the tax-data files carry besides California's
-- codes in demo.sql: Pennsylvania's flat income tax and Texas, which taxes no wages. Their
-- withholding tables come with the schema (db/taxdata); the federal codes of demo.sql compute
-- with the schema's federal tables. Pennsylvania's code is known to the year-end forms by the
-- state's two letters, as the W-2's state line and the state wage file name it. Loaded after
-- demo.sql by load-demo.sh.
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isStateWithholding, yearEndCode)
  VALUES ('PASIT', 'Pennsylvania income tax', 'EE', 'PA', 50, 1, 'PA')
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isStateWithholding)
  VALUES ('TXSIT', 'Texas (no income tax)', 'EE', 'TX', 50, 1)
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('PASIT', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('TXSIT', '2000-01-01')
GO
