-- Brings an older database up to date: the columns that the W-2 calculation's state, local and
-- box 14 data added to existing tables. A fresh database has them in its CREATE TABLEs already;
-- here each is added only when the table does not have it yet, so the file can run again.

-- A system tax code's local kind and the code the W-2 reports a local tax with.
BEGIN TRY ALTER TABLE dbo.STaxCode ADD classification varchar(20) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.STaxCode ADD reportWith varchar(10) NULL END TRY BEGIN CATCH END CATCH
-- A company tax's 'Other 1' field and its private plan.
BEGIN TRY ALTER TABLE dbo.CTax ADD other1 varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD privatePlanRate float NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CTax ADD privatePlan int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
-- An earning's W-2 box and box 14 label; a deduction's box 14 label.
BEGIN TRY ALTER TABLE dbo.CEarn ADD w2Box varchar(10) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CEarn ADD box14Description varchar(60) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.CDed ADD box14Description varchar(60) NULL END TRY BEGIN CATCH END CATCH

-- Allocated tips were once listed under the W-2 type "AllocTips", which no earning of a tip
-- allocation carries: the type and the company earnings of it take the one name "MemoTipAlloc".
IF OBJECT_ID('dbo.SW2CodeType') IS NOT NULL
  UPDATE dbo.SW2CodeType SET typeCode = 'MemoTipAlloc' WHERE kind = 'E' AND typeCode = 'AllocTips'
    AND NOT EXISTS (SELECT 1 FROM dbo.SW2CodeType t WHERE t.kind = 'E' AND t.typeCode = 'MemoTipAlloc')
UPDATE dbo.CEarn SET earnType = 'MemoTipAlloc' WHERE earnType = 'AllocTips'
