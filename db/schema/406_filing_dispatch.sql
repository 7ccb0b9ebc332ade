-- The quarterly filing steps by the job classes the filing dispatcher queues them under: the
-- dispatcher itself (a child dispatcher a copy type in package mode), the e-file step and the
-- state wage-file step (the job classes of the e-file tasks) and the quarterly task step (the
-- form jobs). The combine and print jobs it also queues ("CombinePdfForms.Net",
-- "PrintDocuments.Net") are the job system's own (394); the payroll report job it queues
-- ("PayrollReportRunner") has no processor at this installation.
INSERT INTO SJobClass (jobClass, progId, description)
SELECT c.jobClass, 'VoskProcPayroll.' + c.jobClass, c.description
FROM (VALUES
    ('FilingDispatch', 'Quarterly filing dispatch'),
    ('EFile', 'Electronic filing through a filing specification'),
    ('QtrMagMedia', 'Quarterly state wage file'),
    ('QtrTask', 'Quarterly tax forms and payments')
) AS c (jobClass, description)
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = c.jobClass)
GO
