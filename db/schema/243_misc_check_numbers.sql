-- A company's next miscellaneous check number is the highest number its checks carry, plus one
-- (the company component's check save, for agency checks and the agency step's prenote
-- payments): the index on (co, number) answers it from the end of the company's range instead of
-- every check of the company being read for each new check.
--
-- The index is dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/243_misc_check_numbers.sql

DROP INDEX IF EXISTS CMiscCheckHist_number ON dbo.CMiscCheckHist
GO
CREATE INDEX CMiscCheckHist_number ON dbo.CMiscCheckHist (co, number)
GO
