-- What hiring an employee reads besides the employee and company tables: the companies with
-- their parent company under the names the SSN duplicate check asks for.
CREATE VIEW dbo.CInfo AS
SELECT co, name, parentCo AS parentCompany
FROM dbo.Company
GO
