-- A check attribute row names the company's check attribute detail in checkAttributeID, which
-- every employee assigned that detail shares: the column cannot tell one employee's row from
-- another's. Each row gets an identity of its own (guidfield); rows stored before get one here.
-- A row written without one (by a script or an import) is still told apart by its full key: pay
-- type, company and employee.
UPDATE dbo.ECheckAttribute SET guidfield = NEWID() WHERE guidfield IS NULL
GO
