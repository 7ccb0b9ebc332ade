-- The demo's system tax codes with the related-tax types a hire asks for: the federal withholding
-- code brings the federal taxes ("FED"), the state withholding code brings the state's other
-- employee taxes ("SITW") and its unemployment taxes ("SUI").
UPDATE STaxCode SET taxType = 'FED' WHERE tcode IN ('SS', 'SSER', 'MED', 'MEDER', 'FUTA')
UPDATE STaxCode SET taxType = 'SITW' WHERE tcode = 'CASDI'
UPDATE STaxCode SET taxType = 'SUI' WHERE tcode IN ('CASUI', 'CAETT')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'SS', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'SSER', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'MED', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'MEDER', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'FUTA', '2000-01-01')
-- A hire names no related employee tax for the state withholding it adds, so California
-- withholding must stand on its own to be added at hire.
UPDATE STaxCodeDetail SET relatedTaxesRequired = 0 WHERE tcode = 'CASIT'
-- Every related code has its dated detail: a related code without one ends the related-tax walk.
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('SSER', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('MEDER', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('FUTA', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASUI', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CAETT', '2000-01-01')
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASDI', '2000-01-01')
