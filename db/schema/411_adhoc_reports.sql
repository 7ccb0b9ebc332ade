-- The reports steps ask the report helper for by name (VoskSystem's reportHelper): each report's
-- additional formulas, a packed property block of the formula names the report reads and their
-- values (a step sets the ones it knows before it submits the report). A submitted report runs
-- as a "ReportPrint" job.
CREATE TABLE dbo.SAdhocReport (
    reportName varchar(40) NOT NULL PRIMARY KEY,
    description varchar(80) NULL,
    additionalFormulas varchar(2000) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The new-hire list: the employees of a new-hire or an employment-verification batch, the batch
-- given as the report date of its kind.
INSERT INTO SAdhocReport (reportName, description, additionalFormulas)
VALUES ('KVT_7201', 'New hires reported', 'YYYNewHireReportDate=&YYYEVSReportDate=')
GO
