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
