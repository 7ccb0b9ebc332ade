-- The payroll's finish marks the company's deduction and earning codes that some history line
-- uses (inHistory). Only the codes not yet marked are asked, each by whether one line of the
-- company uses it, found through the lines' index by company, kind and code: a listing of every
-- code the company's lines use read the company's whole history at each payroll (and every line
-- of the database, as the lines have no other index by company), so each payroll's finish cost
-- more than the one before.
--
-- The index and the procedures are dropped when present and made again, so this file also brings
-- an existing database up to date: vosk-sql [--dsn NAME] db/schema/262_codes_in_history.sql

DROP INDEX IF EXISTS EPayHistDetail_code ON dbo.EPayHistDetail
GO
CREATE INDEX EPayHistDetail_code ON dbo.EPayHistDetail (co, det, detCode)
GO

IF OBJECT_ID('dbo.DunMarsh_CDed_InHistory') IS NOT NULL DROP PROCEDURE dbo.DunMarsh_CDed_InHistory
GO
CREATE PROCEDURE dbo.DunMarsh_CDed_InHistory @co varchar(10)
AS
    UPDATE CDed SET inHistory = 1
    WHERE co = @co AND inHistory = 0
      AND EXISTS (SELECT 1 FROM EPayHistDetail d WHERE d.co = @co AND d.det = 'D' AND d.detCode = CDed.dcode)
GO

IF OBJECT_ID('dbo.DunMarsh_CEarn_InHistory') IS NOT NULL DROP PROCEDURE dbo.DunMarsh_CEarn_InHistory
GO
CREATE PROCEDURE dbo.DunMarsh_CEarn_InHistory @co varchar(10)
AS
    UPDATE CEarn SET inHistory = 1
    WHERE co = @co AND inHistory = 0
      AND EXISTS (SELECT 1 FROM EPayHistDetail d WHERE d.co = @co AND d.det = 'E' AND d.detCode = CEarn.ecode)
GO
