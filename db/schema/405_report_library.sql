-- The report library: reports kept as data and drawn by the job class "ReportPrint", which the job
-- system runs itself (outside/jobs/ReportPrint.h). A report is found by its library path (a
-- folder such as "/UIRoot/System/Tax/Filings/MasterTransmittal") and its name.
--
-- title and subtitle may name parameters as {Name}. source says where the rows come from: "query"
-- (query is a SQL query whose parameters stand as {Name} and are bound as values) or "listedFiles"
-- (query names the parameter holding a file that lists files, one a line; the rows are their
-- lines, with the fields File, LineNumber and Line). parameters is a packed block of the report's
-- parameters with their defaults, additionalFormulas a packed block of formulas a caller may set.
-- A row of a new groupField value starts a group titled groupTitle ({value} the value).
-- exportOptionA 0: the report is printed; otherwise it is exported to a file.
CREATE TABLE dbo.SReportDef (
    reportId uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    libraryPath varchar(200) NOT NULL,
    name varchar(40) NOT NULL,
    title varchar(200) NULL,
    subtitle varchar(200) NULL,
    source varchar(20) NOT NULL DEFAULT 'query',
    query text NULL,
    parameters varchar(2000) NULL,
    additionalFormulas varchar(2000) NULL,
    groupField varchar(60) NULL,
    groupTitle varchar(200) NULL,
    exportOptionA int NOT NULL DEFAULT 0,
    landscape int NOT NULL DEFAULT 0
)
GO
CREATE INDEX ix_SReportDef_path ON dbo.SReportDef (libraryPath, name)
GO
CREATE INDEX ix_SReportDef_name ON dbo.SReportDef (name)
GO

-- A report's columns in position order: the heading, the row's field it shows, its width in
-- inches, its format ("text", "fixed" in a fixed-width font, "number", "money", "date") and
-- whether its group and report totals are printed (total 1).
CREATE TABLE dbo.SReportColumn (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    reportId uniqueidentifier NOT NULL,
    position int NOT NULL DEFAULT 0,
    heading varchar(60) NULL,
    field varchar(60) NOT NULL,
    width decimal(6, 2) NOT NULL DEFAULT 1,
    format varchar(20) NULL,
    total int NOT NULL DEFAULT 0
)
GO
CREATE INDEX ix_SReportColumn_reportId ON dbo.SReportColumn (reportId, position)
GO

INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'ReportPrint', 'VoskJobs.ReportPrint', 'A report of the library drawn as a PDF and printed'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'ReportPrint')
GO

-- The master transmittal of a quarter's e-filings: the filing dispatcher lists the master
-- transmittal data file of each of its file jobs in one file and hands it to this report as
-- "InFile"; each data file's lines are printed under its name.
IF NOT EXISTS (SELECT 1 FROM SReportDef WHERE libraryPath = '/UIRoot/System/Tax/Filings/MasterTransmittal')
INSERT INTO SReportDef (reportId, libraryPath, name, title, subtitle, source, query, parameters, groupField, groupTitle)
VALUES ('7e2b0405-0000-4000-8000-000000000001', '/UIRoot/System/Tax/Filings/MasterTransmittal', 'MasterTransmittal',
        'Master Transmittal', 'For the period ending {ReportDate}', 'listedFiles', 'InFile', 'InFile=', 'File', '{value}')
GO
IF NOT EXISTS (SELECT 1 FROM SReportColumn WHERE reportId = '7e2b0405-0000-4000-8000-000000000001')
INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
VALUES ('7e2b0405-0000-4000-8000-000000000001', 1, '', 'Line', 7.5, 'fixed', 0)
GO
