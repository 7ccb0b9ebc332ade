-- The Social Security and Medicare code families (the employee's code and the employer's share,
-- plain, Puerto Rico, Form 943 and both) are known by their codes "SS"/"SS-R", "MED"/"MED-R" and so
-- on. A system tax code kept under a name of its own says here which family code it stands for
-- ("SS-R" for an employer social security code "SSER"); empty when its own code is the family code
-- or it belongs to no family.
ALTER TABLE dbo.STaxCode ADD ficaFamilyCode varchar(10) NULL
GO
