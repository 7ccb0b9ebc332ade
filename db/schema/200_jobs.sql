-- The log of each job the job runner ran: one row per message the step wrote (title, action,
-- item, info, warning, error, popup) and its result, in the order written.
CREATE TABLE dbo.SJobLog (
    job uniqueidentifier NOT NULL,
    seq int NOT NULL,
    kind varchar(10) NOT NULL,
    text varchar(4000) NULL,
    logged datetime NOT NULL DEFAULT (getdate()),
    PRIMARY KEY (job, seq)
)
GO
