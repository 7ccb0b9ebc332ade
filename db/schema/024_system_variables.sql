-- Dated variables of the system, read by name and code (the empty code for the federal value) on
-- a date: a number, a whole number, a date and a text each. Every row names its source.
-- MinWage is the hourly minimum wage; a state's row carries the state's postal code, and "NYC" the
-- New York rate of New York City, Long Island and Westchester County.

CREATE TABLE dbo.SVariable (
    name varchar(30) NOT NULL,
    code varchar(20) NOT NULL DEFAULT '',
    startDate datetime NOT NULL,
    endDate datetime NOT NULL,
    numberValue float NOT NULL DEFAULT 0,
    longValue int NOT NULL DEFAULT 0,
    dateValue datetime NULL,
    textValue varchar(200) NULL,
    source varchar(300) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (name, code, startDate)
)
GO

INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', '', '2009-07-24', '2100-12-31', 7.25, 'Fair Labor Standards Act section 6(a)(1)(C); U.S. Department of Labor: $7.25 from July 24, 2009')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'CA', '2025-01-01', '2025-12-31', 16.50, 'California Labor Code section 1182.12; Department of Industrial Relations: $16.50 for 2025')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'CA', '2026-01-01', '2100-12-31', 16.90, 'California Labor Code section 1182.12; Department of Industrial Relations: $16.90 from January 1, 2026')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'NY', '2025-01-01', '2025-12-31', 15.50, 'New York Labor Law section 652: $15.50 for 2025 outside New York City, Long Island and Westchester')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'NY', '2026-01-01', '2100-12-31', 16.00, 'New York Labor Law section 652: $16.00 from January 1, 2026 outside New York City, Long Island and Westchester')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'NYC', '2025-01-01', '2025-12-31', 16.50, 'New York Labor Law section 652: $16.50 for 2025 in New York City, Long Island and Westchester')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'NYC', '2026-01-01', '2100-12-31', 17.00, 'New York Labor Law section 652: $17.00 from January 1, 2026 in New York City, Long Island and Westchester')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'IL', '2025-01-01', '2100-12-31', 15.00, 'Illinois Minimum Wage Law (820 ILCS 105/4): $15.00 from January 1, 2025')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'WA', '2025-01-01', '2025-12-31', 16.66, 'Washington Department of Labor and Industries (RCW 49.46.020): $16.66 for 2025')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'WA', '2026-01-01', '2100-12-31', 17.13, 'Washington Department of Labor and Industries (RCW 49.46.020): $17.13 from January 1, 2026')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'AK', '2025-07-01', '2026-06-30', 13.00, 'Alaska Statute 23.10.065 as amended by Ballot Measure 1 (2024): $13.00 from July 1, 2025')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('MinWage', 'AK', '2026-07-01', '2100-12-31', 14.00, 'Alaska Statute 23.10.065 as amended by Ballot Measure 1 (2024): $14.00 from July 1, 2026')
GO
