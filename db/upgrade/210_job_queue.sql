-- Brings an older database up to date: the columns that db/schema/210_job_queue.sql and the files before it
-- added to existing tables. A fresh database has them in its CREATE TABLEs already; here each
-- is added only when the table does not have it yet (the ALTER of a present column fails and is
-- passed over), so the file can run again.

-- The worker running the job: "host:pid" for people, its host, process id and process start
-- (clock ticks since boot, to tell a reused process id) for the check whether it still lives.
BEGIN TRY ALTER TABLE dbo.SJob ADD worker varchar(200) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SJob ADD workerHost varchar(128) NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SJob ADD workerPid int NULL END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SJob ADD workerStart bigint NULL END TRY BEGIN CATCH END CATCH
-- The end of the worker's lease: the worker renews it while the step runs; a running job whose
-- lease has ended lost its worker.
BEGIN TRY ALTER TABLE dbo.SJob ADD leaseUntil datetime NULL END TRY BEGIN CATCH END CATCH
-- How many times a worker took the job, and how many times it may (NULL: the class's number).
BEGIN TRY ALTER TABLE dbo.SJob ADD tries int NOT NULL DEFAULT 0 END TRY BEGIN CATCH END CATCH
BEGIN TRY ALTER TABLE dbo.SJob ADD maxTries int NULL END TRY BEGIN CATCH END CATCH
-- Why the job ended as it did, in a line ("finished", the step's failure, the dependency that
-- failed, the worker that was lost).
BEGIN TRY ALTER TABLE dbo.SJob ADD resultText varchar(2000) NULL END TRY BEGIN CATCH END CATCH
-- The order of submission, for jobs submitted in the same millisecond.
BEGIN TRY ALTER TABLE dbo.SJob ADD submitOrder bigint NULL END TRY BEGIN CATCH END CATCH
