-- Brings an older database up to date: the columns that db/schema/166_tax_code_fica_family.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The Social Security and Medicare code families (the employee's code and the employer's share,
-- plain, Puerto Rico, Form 943 and both) are known by their codes "SS"/"SS-R", "MED"/"MED-R" and so
-- on. A system tax code kept under a name of its own says here which family code it stands for
-- ("SS-R" for an employer social security code "SSER"); empty when its own code is the family code
-- or it belongs to no family.
BEGIN TRY ALTER TABLE dbo.STaxCode ADD ficaFamilyCode varchar(10) NULL END TRY BEGIN CATCH END CATCH
