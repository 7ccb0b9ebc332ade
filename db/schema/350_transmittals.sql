-- The transmittals (the W-3 and the 1096): the storeroom job class that files their output in a
-- company's report archive, and the form stocks their pages are aligned by.

-- Files copied into a company's storeroom (the report archive of the installation's "Storeroom"
-- service) are jobs of the class "Storeroom", which the job system runs itself.
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'Storeroom', 'VoskJobs.Storeroom', 'Files filed in a company''s storeroom'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass WHERE jobClass = 'Storeroom')
GO

-- The form stocks their pages are aligned by are the W-2 print run's (SW2Stock, 340_w2_print.sql):
-- the W-3 takes the first origin as its text origin and the second as its picture's, the 1096 the
-- first and the fourth.
