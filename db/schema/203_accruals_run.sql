-- The hooks the accrual calculation step calls before the accrual engine runs, with the company
-- and the payroll's check date (month/day/year). Clearing an accrual's balance is the accrual
-- engine's work when it processes the accrual; these procedures are where an installation adds
-- clearing of its own that must happen before the engine, and they change nothing by default.
CREATE PROCEDURE dbo.DunMarsh_SetLastClearDate
    @co varchar(10),
    @checkDate varchar(20)
AS
BEGIN
    RETURN 0
END
GO

CREATE PROCEDURE dbo.DunMarsh_SetLastClearDate_Precalc
    @co varchar(10),
    @checkDate varchar(20)
AS
BEGIN
    RETURN 0
END
GO
