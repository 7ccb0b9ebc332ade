-- The demo's system tax codes with the related-tax types a hire asks for (rows the demo already
-- carries are left as they are): the federal withholding
-- code brings the federal taxes ("FED"), the state withholding code brings the state's other
-- employee taxes ("SITW") and its unemployment taxes ("SUI").
UPDATE STaxCode SET taxType = 'FED' WHERE tcode IN ('SS', 'SSER', 'MED', 'MEDER', 'FUTA')
UPDATE STaxCode SET taxType = 'SITW' WHERE tcode = 'CASDI'
UPDATE STaxCode SET taxType = 'SUI' WHERE tcode IN ('CASUI', 'CAETT')
IF NOT EXISTS (SELECT 1 FROM STaxCodeRelated WHERE tcode = 'FIT' AND relatedTcode = 'SS')
    INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'SS', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeRelated WHERE tcode = 'FIT' AND relatedTcode = 'SSER')
    INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'SSER', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeRelated WHERE tcode = 'FIT' AND relatedTcode = 'MED')
    INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'MED', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeRelated WHERE tcode = 'FIT' AND relatedTcode = 'MEDER')
    INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'MEDER', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeRelated WHERE tcode = 'FIT' AND relatedTcode = 'FUTA')
    INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('FIT', 'FUTA', '2000-01-01')
-- A hire names no related employee tax for the state withholding it adds, so California
-- withholding must stand on its own to be added at hire.
UPDATE STaxCodeDetail SET relatedTaxesRequired = 0 WHERE tcode = 'CASIT'
-- Every related code has its dated detail: a related code without one ends the related-tax walk.
IF NOT EXISTS (SELECT 1 FROM STaxCodeDetail WHERE tcode = 'SSER')
    INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('SSER', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeDetail WHERE tcode = 'MEDER')
    INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('MEDER', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeDetail WHERE tcode = 'FUTA')
    INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('FUTA', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeDetail WHERE tcode = 'CASUI')
    INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASUI', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeDetail WHERE tcode = 'CAETT')
    INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CAETT', '2000-01-01')
IF NOT EXISTS (SELECT 1 FROM STaxCodeDetail WHERE tcode = 'CASDI')
    INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASDI', '2000-01-01')
