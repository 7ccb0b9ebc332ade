-- Mail messages (warning mails of payroll submissions) are jobs of the class "MailClient", which
-- the job system writes to the runtime home's outbox, one file per message. The class's default
-- properties give the sender.
INSERT INTO SJobClass (jobClass, progId, description, defaultProperties)
SELECT 'MailClient', 'VoskJobs.MailClient', 'A mail message, written to the outbox', 'From=payroll@localhost'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'MailClient')
GO
