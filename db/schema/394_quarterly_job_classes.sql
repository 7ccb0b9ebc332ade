-- The job classes of the quarterly filings. The steps by the class names the quarterly steps
-- queue them under ("QtrTask" jobs are queued by the quarterly processing step).
INSERT INTO SJobClass (jobClass, progId, description)
SELECT c.jobClass, 'VoskProcPayroll.' + c.jobClass, c.description
FROM (VALUES
    ('QtrProcess', 'Quarterly processing by company or package'),
    ('QtrTask', 'Quarterly tax tasks: audits, forms and payments'),
    ('QtrPrint', 'Quarterly forms reprinted'),
    ('TaxUpdateTasks', 'Tax task status updates')
) AS c (jobClass, description)
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = c.jobClass)
GO
-- The quarterly forms' PDFs are joined by "CombinePdfForms.Net" jobs and printed by
-- "PrintDocuments.Net" jobs; the job system runs both itself (outside/jobs/pdfjobs.h).
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'CombinePdfForms.Net', 'VoskJobs.CombinePdfForms', 'PDF files joined into one'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'CombinePdfForms.Net')
GO
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'PrintDocuments.Net', 'VoskJobs.PrintDocuments', 'Documents printed on a printer'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'PrintDocuments.Net')
GO
