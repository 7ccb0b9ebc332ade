-- The weeks a state counts by a dated weekly amount (New Jersey's base weeks, Pennsylvania's
-- credit weeks): one procedure for every such state, given the amount's system variable.
--
-- Both states count the weeks of pay periods the quarter's checks pay at a weekly rate of at
-- least the year's amount (KVT_CQMM_PaidWeeks, db/schema/330); what sets them apart is the
-- variable the amount is kept in (NJBaseWeek of NJ, PACreditWeek of PA, with their sources:
-- db/schema/373 and 374), the words that name it in the refusal, and the key of the rows (the
-- wage collection matches Pennsylvania's by the employee's ID, New Jersey's writer matches its
-- rows by SSN). Pennsylvania's own procedure (374's) goes; New Jersey's writer calls
-- KVT_CQMM_NJBaseWeeks by name with three arguments and reads the SSN from the first column, so
-- that name stays, made here as a call of this one. The file can run again on an older database:
-- it drops the procedures 373 and 374 made there and makes these.

IF OBJECT_ID('dbo.KVT_CQMM_AmountWeeks') IS NOT NULL
    DROP PROCEDURE dbo.KVT_CQMM_AmountWeeks
GO
-- The weeks from @from to @periodEnd of the company's employees paid at a weekly rate of at
-- least the amount the system variable @name of @code holds on @periodEnd: one row per employee
-- with a check dated in the quarter, his ID (@bySsn 0) or his SSN as the employee record holds it
-- (@bySsn 1, in ID order), and his weeks. A quarter without the amount in force on its last day
-- is an error naming the amount (@amountName, then @name) and the company.
CREATE PROCEDURE dbo.KVT_CQMM_AmountWeeks @from datetime, @periodEnd datetime, @co varchar(10),
    @name varchar(30), @code varchar(10), @amountName varchar(80), @bySsn int
AS
BEGIN
    DECLARE @amount float
    SELECT @amount = v.numberValue FROM SVariable v
    WHERE v.name = @name AND v.code = @code AND v.startDate <= @periodEnd AND v.endDate >= @periodEnd
    IF @amount IS NULL
    BEGIN
        RAISERROR('No %s (%s) is in force at the end of the quarter of company %s.', 16, 1, @amountName, @name, @co)
        RETURN
    END
    IF ISNULL(@bySsn, 0) = 0
    BEGIN
        EXEC dbo.KVT_CQMM_PaidWeeks @from, @periodEnd, @co, @amount
        RETURN
    END

    DECLARE @weeks TABLE (id varchar(10) PRIMARY KEY, weeks float)
    INSERT INTO @weeks (id, weeks)
    EXEC dbo.KVT_CQMM_PaidWeeks @from, @periodEnd, @co, @amount

    SELECT e.ssn, w.weeks
    FROM @weeks w JOIN EInfo e ON e.co = @co AND e.ID = w.id
    ORDER BY e.ID
END
GO

IF OBJECT_ID('dbo.KVT_CQMM_PACreditWeeks') IS NOT NULL
    DROP PROCEDURE dbo.KVT_CQMM_PACreditWeeks
GO

IF OBJECT_ID('dbo.KVT_CQMM_NJBaseWeeks') IS NOT NULL
    DROP PROCEDURE dbo.KVT_CQMM_NJBaseWeeks
GO
-- New Jersey's base weeks from @from to @periodEnd, as its wage-file writer reads them: the SSN
-- and the base weeks of each employee with a check dated in the quarter.
CREATE PROCEDURE dbo.KVT_CQMM_NJBaseWeeks @from datetime, @periodEnd datetime, @co varchar(10)
AS
BEGIN
    EXEC dbo.KVT_CQMM_AmountWeeks @from, @periodEnd, @co, 'NJBaseWeek', 'NJ', 'New Jersey base-week amount', 1
END
GO
