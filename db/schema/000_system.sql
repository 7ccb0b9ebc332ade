-- The database's own tables: settings flags, named locks and the job queue.
-- Files in this folder run in name order against a fresh database (vosk-sql --create PATH);
-- each later subsystem adds its tables, views and procedures as a file of its own.

-- Flags of the installation, read with CKVTDatabase::GetFlag. flagValue bit 0x80 says the
-- flag has a value, bit 0x01 is the value.
CREATE TABLE dbo.dbflags (
    flagName varchar(64) NOT NULL PRIMARY KEY,
    flagValue int NOT NULL DEFAULT 0,
    flagText varchar(255) NULL,
    flagDate datetime NULL,
    flagNumber float NULL
)
GO

-- Named locks shared by every process that uses the database. One row per holder; an
-- exclusive hold (mode 'X') excludes every other row of the name, shared holds ('S') admit
-- each other. holderPid/holderStart/holderBoot name the holding process so that a lock of a
-- process that died is taken back; a detached hold (detached = 1) outlives its process and
-- stays until released by name.
CREATE TABLE dbo.DBLocks (
    lockName varchar(128) NOT NULL,
    holderId varchar(64) NOT NULL,
    mode char(1) NOT NULL,
    detached int NOT NULL DEFAULT 0,
    holderHost varchar(128) NULL,
    holderPid int NULL,
    holderStart bigint NULL,
    holderBoot varchar(64) NULL,
    acquired datetime NOT NULL DEFAULT (getdate()),
    PRIMARY KEY (lockName, holderId)
)
GO

-- The job queue: one row per job, and the jobs each job waits for.
CREATE TABLE dbo.SJob (
    job uniqueidentifier NOT NULL PRIMARY KEY DEFAULT (newid()),
    co varchar(10) NULL,
    jobClass varchar(64) NOT NULL,
    state varchar(20) NOT NULL DEFAULT 'request',
    properties text NULL,
    runProperties text NULL,
    creator uniqueidentifier NULL,
    topCreator uniqueidentifier NULL,
    submitTime datetime NULL DEFAULT (getdate()),
    startTime datetime NULL,
    completeTime datetime NULL,
    result int NULL,
    -- The worker running the job: "host:pid" for people, its host, process id and process start
    -- (clock ticks since boot, to tell a reused process id) for the check whether it still lives.
    worker varchar(200) NULL,
    workerHost varchar(128) NULL,
    workerPid int NULL,
    workerStart bigint NULL,
    -- The end of the worker's lease: the worker renews it while the step runs; a running job whose
    -- lease has ended lost its worker.
    leaseUntil datetime NULL,
    -- How many times a worker took the job, and how many times it may (NULL: the class's number).
    tries int NOT NULL DEFAULT 0,
    maxTries int NULL,
    -- Why the job ended as it did, in a line ("finished", the step's failure, the dependency that
    -- failed, the worker that was lost).
    resultText varchar(2000) NULL,
    -- The order of submission, for jobs submitted in the same millisecond.
    submitOrder bigint NULL,
    -- How far a running job's step is, in percent, as its worker last wrote it (NULL: not told).
    progress int NULL,
    -- The time before which no worker takes the job (NULL: at once), in the job's own clock; the
    -- time a try started is startTime.
    startAfter datetime NULL,
    -- The clock the job runs with: that of the process that queued it, when VOSK_CLOCK moved it
    -- (the setting a worker takes to run the job, and its seconds from the system's clock); NULL:
    -- the system's clock.
    clock varchar(60) NULL,
    clockShift int NULL
)
GO

CREATE TABLE dbo.SJobDependent (
    job uniqueidentifier NOT NULL,
    dependent uniqueidentifier NOT NULL,
    PRIMARY KEY (job, dependent)
)
GO
CREATE INDEX IX_SJob_topCreator ON SJob (topCreator)
GO
