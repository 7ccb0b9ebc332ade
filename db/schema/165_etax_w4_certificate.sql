-- The federal withholding certificate of an employee tax: the year of the employee's Form W-4
-- (0: not given) and its Step 2 checkbox (1: checked). The withholding calculation reads them
-- through the tax's CalcExemptions2 and CalcExemptions3.
ALTER TABLE dbo.ETax ADD w4Year int NOT NULL DEFAULT 0
GO

ALTER TABLE dbo.ETax ADD w4Step2 int NOT NULL DEFAULT 0
GO
