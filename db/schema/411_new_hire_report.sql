-- The new-hire list of the report library (db/schema/405): the employees of a new-hire batch (the
-- formula YYYNewHireReportDate, their report date) or of an employment-verification day
-- (YYYEVSReportDate, their EVSReport stamp), of the report's company or of every company. The
-- new-hire step prints it when a batch has no file set-up.
IF NOT EXISTS (SELECT 1 FROM SReportDef WHERE name = 'KVT_7201')
INSERT INTO SReportDef (reportId, libraryPath, name, title, subtitle, source, query, parameters, additionalFormulas,
                        groupField, groupTitle)
VALUES ('7e2b0411-0000-4000-8000-000000000001', '/UIRoot/System/NewHire', 'KVT_7201', 'New Hires Reported',
        'Batch {YYYNewHireReportDate}{YYYEVSReportDate}', 'query',
'SELECT e.co AS Company, LTRIM(RTRIM(e.ID)) AS Employee, e.lastname + '', '' + e.firstname AS Name, e.ssn AS SSN,
       e.hireDate AS Hired, e.state AS State
FROM EInfo e
WHERE ({Company} = '''' OR e.co = {Company})
  AND ((CASE WHEN {YYYNewHireReportDate} = '''' THEN 0
             WHEN e.newhireReportDate = CONVERT(datetime, {YYYNewHireReportDate}) THEN 1 ELSE 0 END) = 1
       OR (CASE WHEN {YYYEVSReportDate} = '''' THEN 0
                WHEN EXISTS (SELECT 1 FROM EVSReport r WHERE r.co = e.co AND r.id = e.ID
                             AND r.reportDate = CONVERT(datetime, {YYYEVSReportDate})) THEN 1 ELSE 0 END) = 1)
ORDER BY e.co, e.ID',
        '', 'YYYNewHireReportDate=&YYYEVSReportDate=', 'Company',
        'Company {value}')
GO
IF NOT EXISTS (SELECT 1 FROM SReportColumn WHERE reportId = '7e2b0411-0000-4000-8000-000000000001')
BEGIN
    INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
    VALUES ('7e2b0411-0000-4000-8000-000000000001', 1, 'Employee', 'Employee', 1, 'text', 0)
    INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
    VALUES ('7e2b0411-0000-4000-8000-000000000001', 2, 'Name', 'Name', 2.5, 'text', 0)
    INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
    VALUES ('7e2b0411-0000-4000-8000-000000000001', 3, 'SSN', 'SSN', 1.3, 'fixed', 0)
    INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
    VALUES ('7e2b0411-0000-4000-8000-000000000001', 4, 'Hired', 'Hired', 1.1, 'date', 0)
    INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
    VALUES ('7e2b0411-0000-4000-8000-000000000001', 5, 'State', 'State', 0.7, 'text', 0)
END
GO
