-- The W-2 calculation's system data: the definitions of the W-2 boxes in force from a date on, and
-- the countries an employee's address may name.

-- A W-2 box (by its number on the form, "1" ... "11", or a box 12 code such as "12a") from a start
-- date on: keyName is the key of the box's amount in the tax-form record's federal block, pension
-- and deferred mark the boxes whose amounts tick the retirement plan and deferred compensation
-- check boxes.
CREATE TABLE dbo.SW2Box (
    boxCode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    keyName varchar(40) NOT NULL,
    description varchar(60) NULL,
    pension int NOT NULL DEFAULT 0,
    deferred int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (boxCode, startDate)
)
GO

-- A country by the code an address names it by; an address whose country is named neither
-- "US", "USA" nor "United States" lies abroad.
CREATE TABLE dbo.SCountry (
    countryCode varchar(10) NOT NULL PRIMARY KEY,
    name varchar(60) NOT NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The boxes of Form W-2 (Wage and Tax Statement). Advance earned income credit (box 9) was
-- reported through tax year 2010.
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('1', '2000-01-01', 'FedWages', 'Wages, tips, other compensation')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('2', '2000-01-01', 'FedWithheld', 'Federal income tax withheld')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('3', '2000-01-01', 'SSWages', 'Social security wages')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('4', '2000-01-01', 'SSWithheld', 'Social security tax withheld')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('5', '2000-01-01', 'MedWages', 'Medicare wages and tips')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('6', '2000-01-01', 'MedWithheld', 'Medicare tax withheld')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('7', '2000-01-01', 'SSTips', 'Social security tips')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('8', '2000-01-01', 'AllocatedTips', 'Allocated tips')
INSERT INTO SW2Box (boxCode, startDate, endDate, keyName, description) VALUES ('9', '2000-01-01', '2010-12-31', 'AdvanceEIC', 'Advance EIC payment')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('10', '2000-01-01', 'DependentCare', 'Dependent care benefits')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('11', '2000-01-01', 'NonqualifiedPlans', 'Nonqualified plans')
GO

-- Countries by their two-letter codes (ISO 3166-1), and the United States also as "USA".
INSERT INTO SCountry (countryCode, name) VALUES ('US', 'United States')
INSERT INTO SCountry (countryCode, name) VALUES ('USA', 'United States')
INSERT INTO SCountry (countryCode, name) VALUES ('CA', 'Canada')
INSERT INTO SCountry (countryCode, name) VALUES ('MX', 'Mexico')
INSERT INTO SCountry (countryCode, name) VALUES ('GB', 'United Kingdom')
INSERT INTO SCountry (countryCode, name) VALUES ('DE', 'Germany')
INSERT INTO SCountry (countryCode, name) VALUES ('FR', 'France')
INSERT INTO SCountry (countryCode, name) VALUES ('IN', 'India')
INSERT INTO SCountry (countryCode, name) VALUES ('PH', 'Philippines')
INSERT INTO SCountry (countryCode, name) VALUES ('JP', 'Japan')
GO
