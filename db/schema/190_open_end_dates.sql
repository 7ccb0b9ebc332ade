-- Deductions, earnings and taxes set up before the open end date was unified were stored ending
-- on 2101-01-01, one day after the open end every other record uses. Such rows are moved to the
-- open end, 2100-12-31; a row's time of day is kept. Safe to run again: a mended row no longer
-- matches.
UPDATE EDed SET endDate = DATEADD(day, -1, endDate)
WHERE endDate >= '2101-01-01' AND endDate < '2101-01-02'
UPDATE EFringe SET endDate = DATEADD(day, -1, endDate)
WHERE endDate >= '2101-01-01' AND endDate < '2101-01-02'
UPDATE ETax SET endDate = DATEADD(day, -1, endDate)
WHERE endDate >= '2101-01-01' AND endDate < '2101-01-02'
GO
