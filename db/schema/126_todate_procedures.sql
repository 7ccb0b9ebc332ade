-- The to-date totals of an employee: one row per code (det, detCode) with its hours, taxable
-- wages and amount over one period, summed from the detail lines of the employee's history
-- paychecks whose check date falls in that period. Every procedure answers the same columns:
-- co, ID, det, detCode, hours, taxable, amount. Called with NULL arguments they answer no rows,
-- which gives a caller the layout.
--
-- The plain totals are those of one employee of one company. The SS totals are those of every
-- employee record that carries the same social security number: in the employee's company
-- (KVT_EToDate_SSYTD/SSQTD/SSMTD), in the companies of one parent company (KVT_EToDate_SSDTD, and
-- the DunMarsh forms, which also keep to the employee's tax form). An empty number stands for the
-- asking employee alone. The rows are reported under the asking company and employee.
--
-- Periods: a year; a quarter of a year; a month of a year; a single day given as its number in
-- the year (1 is 1 January).
--
-- KVT_EToDate_Sum, the one query behind them all, is in 168_todate_sum.sql.

-- Each procedure works out the first day of its period and the day after its end. A year outside
-- what a date can hold (the layout call's 0, or a key too large for its kind) finds no rows.
CREATE PROCEDURE dbo.KVT_EYtd @co varchar(10), @id varchar(10), @year int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101')
SET @to = DATEADD(year, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, NULL, NULL, NULL, 0, @from, @to
GO

CREATE PROCEDURE dbo.KVT_EQtd @co varchar(10), @id varchar(10), @year int, @quarter int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(month, (ISNULL(@quarter, 1) - 1) * 3, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(month, 3, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, NULL, NULL, NULL, 0, @from, @to
GO

CREATE PROCEDURE dbo.KVT_EMtd @co varchar(10), @id varchar(10), @year int, @month int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(month, ISNULL(@month, 1) - 1, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(month, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, NULL, NULL, NULL, 0, @from, @to
GO

CREATE PROCEDURE dbo.KVT_EToDate_DTD @co varchar(10), @id varchar(10), @year int, @day int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(day, ISNULL(@day, 1) - 1, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(day, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, NULL, NULL, NULL, 0, @from, @to
GO

CREATE PROCEDURE dbo.KVT_EToDate_SSYTD @co varchar(10), @id varchar(10), @ssn varchar(11), @year int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101')
SET @to = DATEADD(year, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, @ssn, NULL, NULL, 0, @from, @to
GO

CREATE PROCEDURE dbo.KVT_EToDate_SSQTD @co varchar(10), @id varchar(10), @ssn varchar(11), @year int, @quarter int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(month, (ISNULL(@quarter, 1) - 1) * 3, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(month, 3, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, @ssn, NULL, NULL, 0, @from, @to
GO

CREATE PROCEDURE dbo.KVT_EToDate_SSMTD @co varchar(10), @id varchar(10), @ssn varchar(11), @year int, @month int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(month, ISNULL(@month, 1) - 1, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(month, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, @ssn, NULL, NULL, 0, @from, @to
GO

-- The day total of the same person across the parent company's family; its first argument is the
-- parent company, not the employee's company.
CREATE PROCEDURE dbo.KVT_EToDate_SSDTD @parentCompany varchar(10), @id varchar(10), @ssn varchar(11), @year int,
    @day int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(day, ISNULL(@day, 1) - 1, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(day, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @parentCompany, @id, @ssn, @parentCompany, NULL, 0, @from, @to
GO

-- The alternative set: the same person across the parent company's family, on one tax form.
CREATE PROCEDURE dbo.DunMarsh_EToDate_SSYTD @co varchar(10), @parentCompany varchar(10), @id varchar(10),
    @ssn varchar(11), @taxForm varchar(50), @year int
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101')
SET @to = DATEADD(year, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, @ssn, @parentCompany, @taxForm, 1, @from, @to
GO

CREATE PROCEDURE dbo.DunMarsh_EToDate_SSQTD @co varchar(10), @parentCompany varchar(10), @id varchar(10),
    @ssn varchar(11), @year int, @quarter int, @taxForm varchar(50)
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(month, (ISNULL(@quarter, 1) - 1) * 3, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(month, 3, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, @ssn, @parentCompany, @taxForm, 1, @from, @to
GO

CREATE PROCEDURE dbo.DunMarsh_EToDate_SSMTD @co varchar(10), @parentCompany varchar(10), @id varchar(10),
    @ssn varchar(11), @year int, @month int, @taxForm varchar(50)
AS
DECLARE @from datetime, @to datetime
IF @year < 1753 OR @year > 9998 SET @year = NULL
SET @from = DATEADD(month, ISNULL(@month, 1) - 1, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))
SET @to = DATEADD(month, 1, @from)
IF @year IS NULL SET @from = NULL
EXEC dbo.KVT_EToDate_Sum @co, @id, @ssn, @parentCompany, @taxForm, 1, @from, @to
GO
