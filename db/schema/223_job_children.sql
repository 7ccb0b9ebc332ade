-- A job whose step queued jobs completes only when they have: the queue looks up a job's
-- children by their creator when one of them ends.
BEGIN TRY
    CREATE INDEX IX_SJob_creator ON SJob (creator, state)
END TRY
BEGIN CATCH
END CATCH
GO
