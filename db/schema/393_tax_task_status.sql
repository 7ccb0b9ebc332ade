-- The tax tasks' status work done in the database (the tax task update step's procedure mode):
-- which companies file what, the quarter's open tasks and their remaining payrolls, the open
-- tasks expanded into one active task per copy type, and the tasks that are done.
--
-- @condition is the step's company condition: "co = 'ABC'", "1=1" or a job's own condition,
-- which the step takes only as one boolean expression over the task table. It is a condition
-- over a task's columns (co, taskCode, periodEnd, frequency, jobClass, copyType, status,
-- lastResult, remainingPayrolls), so each procedure asks it of the tasks themselves, or of the
-- tasks it is about to make, shaped as the task table is.
--
-- A definition's first tax code (of its comma list) is the state's own, the tax its filing is
-- for. Copy types are made in the order "Audit", "Test", "Client", "Agency", "SB", "Payment",
-- and "MagMedia" for a definition filed electronically by a company that is not the member of a
-- consolidated group (a member files within its head's file).

-- The filings of each company: one row per company and task code whose definition's first tax
-- code the company has (in force or not: the procedures ask dates of a period).
IF OBJECT_ID('dbo.CTaxFiling') IS NULL
CREATE TABLE dbo.CTaxFiling (
    co varchar(10) NOT NULL,
    taskCode varchar(20) NOT NULL,
    taxCode varchar(10) NOT NULL,
    populated datetime NOT NULL DEFAULT (getdate()),
    PRIMARY KEY (co, taskCode)
)
GO

IF OBJECT_ID('dbo.KVT_CTaxFiling_Populate') IS NOT NULL
    DROP PROCEDURE dbo.KVT_CTaxFiling_Populate
GO
-- Makes the filings of the companies the condition chooses again from the definitions and the
-- companies' tax codes: a company's row for a task code when one of its tax codes is the first
-- code of a definition of that task code. The condition is asked of each company's would-be
-- task (its co and the definition's taskCode, frequency and jobClass; status 'Open').
CREATE PROCEDURE dbo.KVT_CTaxFiling_Populate @condition varchar(4000)
AS
BEGIN
    DECLARE @sql varchar(8000)
    CREATE TABLE #chosen (co varchar(10), taskCode varchar(20), taxCode varchar(10))
    SET @sql = 'INSERT INTO #chosen (co, taskCode, taxCode) SELECT co, taskCode, taxCode FROM (SELECT DISTINCT t.co AS co, d.taskCode AS taskCode, '
        + 'CAST(NULL AS datetime) AS periodEnd, d.frequency AS frequency, d.jobClass AS jobClass, '
        + 'CAST(NULL AS varchar(20)) AS copyType, ''Open'' AS status, CAST(NULL AS varchar(400)) AS lastResult, '
        + '0 AS remainingPayrolls, t.tcode AS taxCode '
        + 'FROM STaxTaskDef d JOIN CTax t ON (LTRIM(RTRIM(d.taxCodes)) = t.tcode '
        + 'OR LEFT(LTRIM(d.taxCodes), LEN(t.tcode) + 1) = t.tcode + '','')) STaxTask WHERE ('
        + @condition + ')'
    EXEC (@sql)
    BEGIN TRANSACTION
    DELETE FROM CTaxFiling WHERE co IN (SELECT co FROM #chosen)
    INSERT INTO CTaxFiling (co, taskCode, taxCode)
    SELECT co, taskCode, MIN(taxCode) FROM #chosen GROUP BY co, taskCode
    COMMIT TRANSACTION
    DROP TABLE #chosen
END
GO

IF OBJECT_ID('dbo.KVT_TaxUpdateTasks_UpdateActive') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TaxUpdateTasks_UpdateActive
GO
-- Brings the period's tasks up to date:
--   * the quarter's "Open" tasks from the definitions: a company's filing whose definition is in
--     force on @periodEnd with a frequency of the quarter ('Q', 'Q' and the quarter's number,
--     'Q123' in the first three quarters; 'A' and 'Q4' in the fourth), whose tax is the
--     company's on @periodEnd, and that has no task of its code and period end yet, gets one;
--   * the remaining payrolls of the period's "Open" tasks: the company's calendar entries of the
--     quarter (check dates from the quarter's first day to @periodEnd) whose finished payroll
--     STaxTaskPayroll does not record.
CREATE PROCEDURE dbo.KVT_TaxUpdateTasks_UpdateActive @condition varchar(4000), @periodEnd datetime
AS
BEGIN
    DECLARE @quarter int
    DECLARE @from datetime
    DECLARE @day varchar(30)
    DECLARE @sql varchar(8000)
    SET @quarter = (MONTH(@periodEnd) + 2) / 3
    SET @from = DATEADD(month, -2, DATEADD(day, 1 - DAY(@periodEnd), @periodEnd))
    SET @day = '''' + CONVERT(varchar(10), @periodEnd, 120) + ''''

    CREATE TABLE #made (co varchar(10), taskCode varchar(20), frequency varchar(10), jobClass varchar(40))
    SET @sql = 'INSERT INTO #made (co, taskCode, frequency, jobClass) SELECT co, taskCode, frequency, jobClass FROM (SELECT f.co AS co, d.taskCode AS taskCode, '
        + 'CAST(' + @day + ' AS datetime) AS periodEnd, d.frequency AS frequency, d.jobClass AS jobClass, '
        + 'CAST(NULL AS varchar(20)) AS copyType, ''Open'' AS status, CAST(NULL AS varchar(400)) AS lastResult, '
        + '0 AS remainingPayrolls '
        + 'FROM CTaxFiling f JOIN STaxTaskDef d ON d.taskCode = f.taskCode '
        + 'AND d.startDate <= ' + @day + ' AND ' + @day + ' <= d.endDate '
        + 'JOIN CTax t ON t.co = f.co AND t.tcode = f.taxCode AND t.startDate <= ' + @day
        + ' AND (t.endDate IS NULL OR ' + @day + ' <= t.endDate) '
        + 'WHERE (d.frequency = ''Q'' OR d.frequency = ''Q' + CAST(@quarter AS varchar(1)) + ''''
        + CASE WHEN @quarter = 4 THEN ' OR d.frequency = ''A''' ELSE ' OR d.frequency = ''Q123''' END + ') '
        + 'AND NOT EXISTS (SELECT 1 FROM STaxTask x WHERE x.co = f.co AND x.taskCode = f.taskCode '
        + 'AND x.periodEnd = ' + @day + ')) STaxTask WHERE (' + @condition + ')'
    EXEC (@sql)

    CREATE TABLE #open (taskId varchar(40) PRIMARY KEY)
    SET @sql = 'INSERT INTO #open (taskId) SELECT taskId FROM STaxTask WHERE periodEnd = ' + @day + ' AND status = ''Open'' AND ('
        + @condition + ')'

    BEGIN TRANSACTION
    INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, status)
    SELECT DISTINCT co + '-' + taskCode + '-' + CONVERT(varchar(8), @periodEnd, 112), co, taskCode, @periodEnd,
           frequency, jobClass, 'Open'
    FROM #made
    EXEC (@sql)
    UPDATE STaxTask SET remainingPayrolls =
        (SELECT COUNT(*) FROM CCalendar c
         WHERE c.co = STaxTask.co AND c.checkDate >= @from AND c.checkDate <= @periodEnd
           AND NOT EXISTS (SELECT 1 FROM STaxTaskPayroll p WHERE p.co = c.co AND p.checkDate = c.checkDate))
    WHERE taskId IN (SELECT taskId FROM #open)
    COMMIT TRANSACTION
    DROP TABLE #made
    DROP TABLE #open
END
GO

IF OBJECT_ID('dbo.KVT_TaxUpdateTasks_Expand') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TaxUpdateTasks_Expand
GO
-- The period's "Open" tasks that the condition chooses and that stand for a whole filing (no
-- copy type), with no remaining payroll (@openPayrolls 0) or with some (1): one "Active" task
-- per copy type of the definition in force on @periodEnd ("Queued Task"), a copy type the
-- filing has already left as it is, and the open task itself "Active". A task whose code has no
-- definition in force stays "Open".
CREATE PROCEDURE dbo.KVT_TaxUpdateTasks_Expand @condition varchar(4000), @periodEnd datetime, @openPayrolls int
AS
BEGIN
    DECLARE @day varchar(30)
    DECLARE @sql varchar(8000)
    SET @day = '''' + CONVERT(varchar(10), @periodEnd, 120) + ''''
    CREATE TABLE #open (taskId varchar(40) PRIMARY KEY)
    SET @sql = 'INSERT INTO #open (taskId) SELECT taskId FROM STaxTask WHERE periodEnd = ' + @day + ' AND status = ''Open'' AND '
        + 'ISNULL(copyType, '''') = '''' AND remainingPayrolls '
        + CASE WHEN @openPayrolls = 0 THEN '= 0' ELSE '> 0' END + ' AND (' + @condition + ')'
    EXEC (@sql)

    DECLARE @copies TABLE (position int, copyType varchar(20), electronicOnly int)
    INSERT INTO @copies VALUES (1, 'Audit', 0)
    INSERT INTO @copies VALUES (2, 'Test', 0)
    INSERT INTO @copies VALUES (3, 'Client', 0)
    INSERT INTO @copies VALUES (4, 'Agency', 0)
    INSERT INTO @copies VALUES (5, 'SB', 0)
    INSERT INTO @copies VALUES (6, 'Payment', 0)
    INSERT INTO @copies VALUES (7, 'MagMedia', 1)

    DECLARE @expand TABLE (taskId varchar(40) PRIMARY KEY, co varchar(10), taskCode varchar(20),
        frequency varchar(10), jobClass varchar(40), electronic int)
    INSERT INTO @expand (taskId, co, taskCode, frequency, jobClass, electronic)
    SELECT t.taskId, t.co, t.taskCode, d.frequency, d.jobClass,
           CASE WHEN d.filingMethod = 'Electronic'
                     AND NOT EXISTS (SELECT 1 FROM Company m WHERE m.co = t.co AND ISNULL(m.parentCo, '') <> ''
                                     AND m.consolidationOption = 1) THEN 1 ELSE 0 END
    FROM STaxTask t JOIN STaxTaskDef d ON d.taskCode = t.taskCode AND d.startDate <= @periodEnd
                                          AND @periodEnd <= d.endDate
    WHERE t.taskId IN (SELECT taskId FROM #open)
    DROP TABLE #open

    BEGIN TRANSACTION
    INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status, lastResult)
    SELECT CAST(NEWID() AS varchar(36)), e.co, e.taskCode, @periodEnd, e.frequency, e.jobClass, c.copyType,
           'Active', 'Queued Task'
    FROM @expand e CROSS JOIN @copies c
    WHERE (c.electronicOnly = 0 OR e.electronic = 1)
      AND NOT EXISTS (SELECT 1 FROM STaxTask x WHERE x.co = e.co AND x.taskCode = e.taskCode
                      AND x.periodEnd = @periodEnd AND x.copyType = c.copyType)
    UPDATE STaxTask SET status = 'Active' WHERE taskId IN (SELECT taskId FROM @expand)
    COMMIT TRANSACTION
END
GO

IF OBJECT_ID('dbo.KVT_TaxUpdateTasks_OpenToActive') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TaxUpdateTasks_OpenToActive
GO
-- The period's open filings with no payroll left to finish become active (KVT_TaxUpdateTasks_Expand).
CREATE PROCEDURE dbo.KVT_TaxUpdateTasks_OpenToActive @condition varchar(4000), @periodEnd datetime
AS
BEGIN
    EXEC dbo.KVT_TaxUpdateTasks_Expand @condition, @periodEnd, 0
END
GO

IF OBJECT_ID('dbo.KVT_TaxUpdateTasks_OpenToActive_WithOpenPayrolls') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TaxUpdateTasks_OpenToActive_WithOpenPayrolls
GO
-- The period's open filings of companies that still have payrolls to finish become active too.
CREATE PROCEDURE dbo.KVT_TaxUpdateTasks_OpenToActive_WithOpenPayrolls @condition varchar(4000), @periodEnd datetime
AS
BEGIN
    EXEC dbo.KVT_TaxUpdateTasks_Expand @condition, @periodEnd, 1
END
GO

IF OBJECT_ID('dbo.KVT_TaxUpdateTasks_SetDone') IS NOT NULL
    DROP PROCEDURE dbo.KVT_TaxUpdateTasks_SetDone
GO
-- A filing (company, task code and period end) is done when it has copy-type tasks and every one
-- of them (other than a task taken back, whose status begins "Reset") has a "Done" action: then
-- each of its tasks not yet "Done" or taken back becomes "Done". A filing with a copy type still
-- to do is left as it is.
CREATE PROCEDURE dbo.KVT_TaxUpdateTasks_SetDone
AS
BEGIN
    DECLARE @done TABLE (co varchar(10), taskCode varchar(20), periodEnd datetime)
    INSERT INTO @done (co, taskCode, periodEnd)
    SELECT DISTINCT t.co, t.taskCode, t.periodEnd FROM STaxTask t
    WHERE ISNULL(t.copyType, '') <> '' AND t.status NOT LIKE 'Reset%'
      AND NOT EXISTS (SELECT 1 FROM STaxTask u
                      WHERE u.co = t.co AND u.taskCode = t.taskCode AND u.periodEnd = t.periodEnd
                        AND ISNULL(u.copyType, '') <> '' AND u.status NOT LIKE 'Reset%'
                        AND NOT EXISTS (SELECT 1 FROM STaxTaskAction a WHERE a.taskId = u.taskId AND a.action = 'Done'))
    UPDATE STaxTask SET status = 'Done'
    WHERE status <> 'Done' AND status NOT LIKE 'Reset%'
      AND EXISTS (SELECT 1 FROM @done d WHERE d.co = STaxTask.co AND d.taskCode = STaxTask.taskCode
                  AND d.periodEnd = STaxTask.periodEnd)
END
GO
