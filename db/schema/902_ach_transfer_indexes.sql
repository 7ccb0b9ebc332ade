-- Indexes the ACH steps read the transfers by, so that neither step slows down as earlier
-- payrolls' transfers pile up: a batch's transfers in file order, the transfers of a kind (a
-- payroll's of a kind, and the tax payments), the transfer made from a deposit line or check
-- among its payroll's (calendarId, sourceGuid; also a payroll's transfers of every kind), the last
-- sequence number, and a batch's files. Every transfer a payroll makes writes each index, so none
-- is kept for what another serves: a payroll's transfers of a kind, once an index of their own
-- (calendarId, entrydesc), are found by the kind's index, on the same two columns.
--
-- Each index is dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/902_ach_transfer_indexes.sql

-- The batch index holds the batched transfers only: the transaction step writes a payroll's
-- transfers with no batch, so they take no entry in it until they are gathered (a lookup by a
-- batch names one, which no unbatched transfer has).
DROP INDEX IF EXISTS IX_CAchTransfers_achBatch ON dbo.CAchTransfers
GO
CREATE INDEX IX_CAchTransfers_achBatch ON dbo.CAchTransfers (achBatch, seq) WHERE achBatch IS NOT NULL
GO

DROP INDEX IF EXISTS IX_CAchTransfers_calendar ON dbo.CAchTransfers
GO

DROP INDEX IF EXISTS IX_CAchTransfers_source ON dbo.CAchTransfers
GO
CREATE INDEX IX_CAchTransfers_source ON dbo.CAchTransfers (calendarId, sourceGuid)
GO

-- A tax payment's transfer is looked for among the tax payments by its check (reference): the
-- few tax payments of each payroll, found by kind. An index on reference itself would take a
-- row of every direct deposit too, at a random place, each payroll.
DROP INDEX IF EXISTS IX_CAchTransfers_kind ON dbo.CAchTransfers
GO
CREATE INDEX IX_CAchTransfers_kind ON dbo.CAchTransfers (entrydesc, calendarId)
GO

DROP INDEX IF EXISTS IX_CAchTransfers_seq ON dbo.CAchTransfers
GO
CREATE INDEX IX_CAchTransfers_seq ON dbo.CAchTransfers (seq)
GO

DROP INDEX IF EXISTS IX_CAchTransfersFile_achBatch ON dbo.CAchTransfersFile
GO
CREATE INDEX IX_CAchTransfersFile_achBatch ON dbo.CAchTransfersFile (achBatch)
GO
