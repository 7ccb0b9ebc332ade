-- Taxable-benefit records of a code type over a span of dates, as the paycheck script's
-- code-limit lookups read them: fifteen age bands, each a maximum age and a value. The value of
-- band 1 is the record's limit. For an age-rated benefit (GTL) the band whose maximum age the
-- employee's age does not pass gives the value; for any other the values of bands 3 and 4 are the
-- catch-up age and the limit from that age on. limitKey names the record whose limit applies to
-- the code type (empty: the record itself). Every row names its source.

CREATE TABLE dbo.STaxableBenefit (
    code varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NOT NULL,
    description varchar(100) NULL,
    limitKey varchar(20) NOT NULL DEFAULT '',
    maxAge1 float NOT NULL DEFAULT 0, value1 float NOT NULL DEFAULT 0,
    maxAge2 float NOT NULL DEFAULT 0, value2 float NOT NULL DEFAULT 0,
    maxAge3 float NOT NULL DEFAULT 0, value3 float NOT NULL DEFAULT 0,
    maxAge4 float NOT NULL DEFAULT 0, value4 float NOT NULL DEFAULT 0,
    maxAge5 float NOT NULL DEFAULT 0, value5 float NOT NULL DEFAULT 0,
    maxAge6 float NOT NULL DEFAULT 0, value6 float NOT NULL DEFAULT 0,
    maxAge7 float NOT NULL DEFAULT 0, value7 float NOT NULL DEFAULT 0,
    maxAge8 float NOT NULL DEFAULT 0, value8 float NOT NULL DEFAULT 0,
    maxAge9 float NOT NULL DEFAULT 0, value9 float NOT NULL DEFAULT 0,
    maxAge10 float NOT NULL DEFAULT 0, value10 float NOT NULL DEFAULT 0,
    maxAge11 float NOT NULL DEFAULT 0, value11 float NOT NULL DEFAULT 0,
    maxAge12 float NOT NULL DEFAULT 0, value12 float NOT NULL DEFAULT 0,
    maxAge13 float NOT NULL DEFAULT 0, value13 float NOT NULL DEFAULT 0,
    maxAge14 float NOT NULL DEFAULT 0, value14 float NOT NULL DEFAULT 0,
    maxAge15 float NOT NULL DEFAULT 0, value15 float NOT NULL DEFAULT 0,
    source varchar(300) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (code, startDate)
)
GO

-- Group-term life insurance: the monthly cost of $1,000 of coverage by the employee's age at the
-- end of the year, in force since July 1, 1999 (the last band stands for 70 and above).
INSERT INTO STaxableBenefit (code, startDate, endDate, description,
    maxAge1, value1, maxAge2, value2, maxAge3, value3, maxAge4, value4, maxAge5, value5, maxAge6, value6,
    maxAge7, value7, maxAge8, value8, maxAge9, value9, maxAge10, value10, maxAge11, value11, source)
  VALUES ('GTL', '1999-07-01', '2100-12-31', 'Group-term life insurance cost per $1,000 a month',
    24, 0.05, 29, 0.06, 34, 0.08, 39, 0.09, 44, 0.10, 49, 0.15,
    54, 0.23, 59, 0.43, 64, 0.66, 69, 1.27, 999, 2.06,
    'IRS Publication 15-B, Table 2-2 (Treas. Reg. 1.79-3(d)(2), Table I, from July 1, 1999)')

-- Elective deferrals with the age-50 catch-up: limit, catch-up age (band 3), limit from that age
-- (band 4). 403(b) deferrals count against the 401(k) limit.
INSERT INTO STaxableBenefit (code, startDate, endDate, description, value1, value3, value4, source)
  VALUES ('401K', '2024-01-01', '2024-12-31', '401(k) elective deferrals', 23000, 50, 30500, 'IRS Notice 2023-75: deferrals $23,000, catch-up $7,500')
INSERT INTO STaxableBenefit (code, startDate, endDate, description, value1, value3, value4, source)
  VALUES ('401K', '2025-01-01', '2025-12-31', '401(k) elective deferrals', 23500, 50, 31000, 'IRS Notice 2024-80: deferrals $23,500, catch-up $7,500')
INSERT INTO STaxableBenefit (code, startDate, endDate, description, value1, value3, value4, source)
  VALUES ('401K', '2026-01-01', '2026-12-31', '401(k) elective deferrals', 24500, 50, 32500, 'IRS Notice 2025-67: deferrals $24,500, catch-up $8,000')
INSERT INTO STaxableBenefit (code, startDate, endDate, description, limitKey, source)
  VALUES ('403B', '2024-01-01', '2100-12-31', '403(b) elective deferrals', '401K', 'Internal Revenue Code section 402(g)(1): one limit for 401(k) and 403(b) deferrals')

-- Health savings accounts, self-only coverage, with the age-55 catch-up of $1,000.
INSERT INTO STaxableBenefit (code, startDate, endDate, description, value1, value3, value4, source)
  VALUES ('HSA', '2024-01-01', '2024-12-31', 'Health savings account, self-only', 4150, 55, 5150, 'IRS Rev. Proc. 2023-23: self-only $4,150; section 223(b)(3) catch-up $1,000')
INSERT INTO STaxableBenefit (code, startDate, endDate, description, value1, value3, value4, source)
  VALUES ('HSA', '2025-01-01', '2025-12-31', 'Health savings account, self-only', 4300, 55, 5300, 'IRS Rev. Proc. 2024-25: self-only $4,300; section 223(b)(3) catch-up $1,000')
INSERT INTO STaxableBenefit (code, startDate, endDate, description, value1, value3, value4, source)
  VALUES ('HSA', '2026-01-01', '2026-12-31', 'Health savings account, self-only', 4400, 55, 5400, 'IRS Rev. Proc. 2025-19: self-only $4,400; section 223(b)(3) catch-up $1,000')
GO
