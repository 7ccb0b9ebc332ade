-- Yearly limits of deduction types, each over a span of dates: the base limit, a higher limit
-- from a first age on (the age-50 catch-up), a second age band with its own limit and the limit
-- above it (the age 60-63 catch-up), the compensation above which a percentage deduction is
-- capped, and the types that count against the same limit. Every row names its source.

CREATE TABLE dbo.SCodeLimit (
    dedType varchar(20) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    baseLimit float NOT NULL DEFAULT 0,
    compensationLimit float NOT NULL DEFAULT 0,
    firstAge float NOT NULL DEFAULT 0,
    firstAgeLimit float NOT NULL DEFAULT 0,
    secondBandLowerAge float NOT NULL DEFAULT 0,
    secondBandUpperAge float NOT NULL DEFAULT 0,
    secondBandLimit float NOT NULL DEFAULT 0,
    limitAboveSecondBand float NOT NULL DEFAULT 0,
    sharedTypes varchar(200) NULL,
    source varchar(300) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (dedType, startDate)
)
GO

-- 401(k) and 403(b) elective deferrals share one limit (section 402(g)); the compensation limit
-- is section 401(a)(17)'s.
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, compensationLimit, firstAge, firstAgeLimit, sharedTypes, source)
  VALUES ('401K', '2024-01-01', '2024-12-31', 23000, 345000, 50, 30500, '403B', 'IRS Notice 2023-75: deferrals $23,000, catch-up $7,500, compensation $345,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, compensationLimit, firstAge, firstAgeLimit, secondBandLowerAge, secondBandUpperAge, secondBandLimit, limitAboveSecondBand, sharedTypes, source)
  VALUES ('401K', '2025-01-01', '2025-12-31', 23500, 350000, 50, 31000, 60, 63, 34750, 31000, '403B', 'IRS Notice 2024-80: deferrals $23,500, catch-up $7,500, ages 60-63 $11,250, compensation $350,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, compensationLimit, firstAge, firstAgeLimit, secondBandLowerAge, secondBandUpperAge, secondBandLimit, limitAboveSecondBand, sharedTypes, source)
  VALUES ('401K', '2026-01-01', '2026-12-31', 24500, 360000, 50, 32500, 60, 63, 35750, 32500, '403B', 'IRS Notice 2025-67: deferrals $24,500, catch-up $8,000, ages 60-63 $11,250, compensation $360,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, compensationLimit, firstAge, firstAgeLimit, sharedTypes, source)
  VALUES ('403B', '2024-01-01', '2024-12-31', 23000, 345000, 50, 30500, '401K', 'IRS Notice 2023-75: deferrals $23,000, catch-up $7,500, compensation $345,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, compensationLimit, firstAge, firstAgeLimit, secondBandLowerAge, secondBandUpperAge, secondBandLimit, limitAboveSecondBand, sharedTypes, source)
  VALUES ('403B', '2025-01-01', '2025-12-31', 23500, 350000, 50, 31000, 60, 63, 34750, 31000, '401K', 'IRS Notice 2024-80: deferrals $23,500, catch-up $7,500, ages 60-63 $11,250, compensation $350,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, compensationLimit, firstAge, firstAgeLimit, secondBandLowerAge, secondBandUpperAge, secondBandLimit, limitAboveSecondBand, sharedTypes, source)
  VALUES ('403B', '2026-01-01', '2026-12-31', 24500, 360000, 50, 32500, 60, 63, 35750, 32500, '401K', 'IRS Notice 2025-67: deferrals $24,500, catch-up $8,000, ages 60-63 $11,250, compensation $360,000')

-- Health savings accounts, self-only and family coverage, with the age-55 catch-up of $1,000.
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, firstAge, firstAgeLimit, source)
  VALUES ('HSA', '2024-01-01', '2024-12-31', 4150, 55, 5150, 'IRS Rev. Proc. 2023-23: self-only $4,150; section 223(b)(3) catch-up $1,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, firstAge, firstAgeLimit, source)
  VALUES ('HSA', '2025-01-01', '2025-12-31', 4300, 55, 5300, 'IRS Rev. Proc. 2024-25: self-only $4,300; section 223(b)(3) catch-up $1,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, firstAge, firstAgeLimit, source)
  VALUES ('HSA', '2026-01-01', '2026-12-31', 4400, 55, 5400, 'IRS Rev. Proc. 2025-19: self-only $4,400; section 223(b)(3) catch-up $1,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, firstAge, firstAgeLimit, source)
  VALUES ('HSAFAM', '2024-01-01', '2024-12-31', 8300, 55, 9300, 'IRS Rev. Proc. 2023-23: family $8,300; section 223(b)(3) catch-up $1,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, firstAge, firstAgeLimit, source)
  VALUES ('HSAFAM', '2025-01-01', '2025-12-31', 8550, 55, 9550, 'IRS Rev. Proc. 2024-25: family $8,550; section 223(b)(3) catch-up $1,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, firstAge, firstAgeLimit, source)
  VALUES ('HSAFAM', '2026-01-01', '2026-12-31', 8750, 55, 9750, 'IRS Rev. Proc. 2025-19: family $8,750; section 223(b)(3) catch-up $1,000')

-- Health flexible spending arrangements: salary reduction limit.
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, source)
  VALUES ('FSA', '2024-01-01', '2024-12-31', 3200, 'IRS Rev. Proc. 2023-34, section 3.16: health FSA $3,200')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, source)
  VALUES ('FSA', '2025-01-01', '2025-12-31', 3300, 'IRS Rev. Proc. 2024-40, section 3.16: health FSA $3,300')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, source)
  VALUES ('FSA', '2026-01-01', '2026-12-31', 3400, 'IRS Rev. Proc. 2025-32: health FSA $3,400')

-- Dependent care assistance (section 129): $5,000, $7,500 from 2026.
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, source)
  VALUES ('DCAP', '2024-01-01', '2025-12-31', 5000, 'Internal Revenue Code section 129(a)(2)(A); IRS Publication 15-B (2024, 2025): $5,000')
INSERT INTO SCodeLimit (dedType, startDate, endDate, baseLimit, source)
  VALUES ('DCAP', '2026-01-01', '2026-12-31', 7500, 'Internal Revenue Code section 129(a)(2)(A) as amended by Public Law 119-21: $7,500 from 2026')
GO
