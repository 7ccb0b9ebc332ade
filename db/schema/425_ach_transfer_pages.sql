-- The ACH transfers' pages keep room for their rows' later versions. A payroll's transfers are
-- written by the transaction step, then gathered into their batch and given their trace numbers
-- by the file step, each a new version of every row. On a server that keeps a row's versions
-- side by side, a version that fits on its row's page and changes no indexed column (the trace
-- number) takes no new entry in any of the table's indexes; on full pages each version goes to a
-- page of its own, with a new entry in every index.
--
-- Runs again on any database; the pages written after it keep the room (the rows already there
-- stay where they are): vosk-sql [--dsn NAME] db/schema/425_ach_transfer_pages.sql
ALTER INDEX ALL ON dbo.CAchTransfers REBUILD WITH (FILLFACTOR = 50)
GO
