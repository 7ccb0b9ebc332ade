-- The pay history lines an agency's own check paid: one row per line, naming the check
-- (CMiscCheckHist.Trans). A line's agencyProcess says which payroll's agency run the line belongs
-- to (stamped at calculation, -1 for a void-marked line, 0 after a reset); whether an agency check
-- paid it is this row. One check per line at most: a second run of the agency step finds the row
-- and pays nothing, and a racing one fails on the index rather than paying twice. The deletion
-- step removes the rows with the payroll's checks, so the lines are paid again.
CREATE TABLE dbo.CAgencyCheckLine (
    co varchar(10) NOT NULL,
    checkTrans uniqueidentifier NOT NULL,
    paidLine uniqueidentifier NOT NULL
)
GO
CREATE UNIQUE INDEX CAgencyCheckLine_paidLine ON dbo.CAgencyCheckLine (paidLine)
GO
CREATE INDEX CAgencyCheckLine_check ON dbo.CAgencyCheckLine (checkTrans)
GO
