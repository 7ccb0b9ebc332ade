-- The names of the named locks (outside/kvtmisc/dblock.cpp): one row per name ever taken. A
-- taker writes its name's row first thing in its transaction and keeps the row locked to the
-- end, so that two takers of one name are serialised on a server as they are in a database file
-- (whose transaction holds the write lock from BEGIN); the holds themselves are rows of DBLocks.
--
-- Runs again on any database: vosk-sql [--dsn NAME] db/schema/227_lock_names.sql
IF OBJECT_ID('DBLockNames') IS NULL
    CREATE TABLE DBLockNames (lockName varchar(128) NOT NULL PRIMARY KEY)
GO
