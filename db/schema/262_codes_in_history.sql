-- The payroll's finish marks the company's deduction and earning codes that some history line
-- uses (inHistory). Only the codes not yet marked are asked, each by whether one line of the
-- company uses it, found through the lines' index by code, company and kind: a listing of every
-- code the company's lines use read the company's whole history at each payroll (and every line
-- of the database, as the lines have no other index by company), so each payroll's finish cost
-- more than the one before.
--
-- The index leads with the code, not the company: its look-ups name all three columns, and an
-- index led by the company drew every statement that names a paycheck and its company (a
-- paycheck's own line read and delete, TRANS = ... AND co = ...) onto it on SQLite, which then
-- walked every line of the company's history, growing with each payroll, instead of the
-- paycheck's few lines through the lines' index by paycheck. The kind comes last, so that the
-- statements that name a code and a kind but no company (a paycheck's taxes, the recalculated
-- taxables) keep the paycheck's index too.
--
-- The index and the procedures are dropped when present and made again, so this file also brings
-- an existing database up to date: vosk-sql [--dsn NAME] db/schema/262_codes_in_history.sql

DROP INDEX IF EXISTS EPayHistDetail_code ON dbo.EPayHistDetail
GO
CREATE INDEX EPayHistDetail_code ON dbo.EPayHistDetail (detCode, co, det)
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
