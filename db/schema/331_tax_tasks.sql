-- The quarterly tax tasks: what a filing is (its definition, in force from a start date to an end
-- date, with the forms it may produce), the tasks of each company and period, and what the steps
-- did to them.
--
-- A definition's taxCodes is a comma list of tax codes, the state's own first; its scripts are
-- VBScript texts: auditScript's first function checks a task before it is filed, script holds the
-- functions its forms and deposit expression call, needsScript the schedule's test of whether a
-- company needs the filing. isLocal marks a definition of a local tax (the task lists leave its
-- tasks out unless they ask for local ones). An open-ended definition ends on 2100-12-31, so the
-- steps' condition "startDate <= d and d <= endDate" finds it.
CREATE TABLE dbo.STaxTaskDef (
    taskDefId uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    taskCode varchar(20) NOT NULL,
    description varchar(80) NULL,
    frequency varchar(10) NULL,
    jobClass varchar(40) NULL,
    filingMethod varchar(20) NULL,
    depositExpression varchar(400) NULL,
    taxCodes varchar(200) NULL,
    needsScript text NULL,
    script text NULL,
    auditScript text NULL,
    isLocal int NOT NULL DEFAULT 0,
    startDate datetime NOT NULL,
    endDate datetime NOT NULL DEFAULT ('2100-12-31')
)
GO
CREATE INDEX ix_STaxTaskDef_taskCode ON dbo.STaxTaskDef (taskCode, startDate)
GO

-- The forms a definition may produce, in position order; condition says whether a form is needed
-- (empty: always).
CREATE TABLE dbo.STaxScheduledForm (
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    taskDefId uniqueidentifier NOT NULL,
    position int NOT NULL DEFAULT 0,
    formCode varchar(20) NOT NULL,
    condition text NULL
)
GO
CREATE INDEX ix_STaxScheduledForm_taskDefId ON dbo.STaxScheduledForm (taskDefId, position)
GO

-- A company's task of one period: its definition's task code, frequency and job class as they
-- were when it was made, the copy type it produces, its status ("Open", "Ready", "Active", "Done",
-- "Error", "Warning"; one beginning "Reset" is a task taken back) and the last result a step
-- recorded.
CREATE TABLE dbo.STaxTask (
    taskId varchar(40) NOT NULL PRIMARY KEY,
    co varchar(10) NOT NULL,
    taskCode varchar(20) NOT NULL,
    periodEnd datetime NOT NULL,
    frequency varchar(10) NULL,
    jobClass varchar(40) NULL,
    copyType varchar(20) NULL,
    status varchar(20) NOT NULL DEFAULT 'Open',
    lastResult varchar(400) NULL,
    remainingPayrolls int NOT NULL DEFAULT 0,
    created datetime NOT NULL DEFAULT (getdate()),
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO
CREATE INDEX ix_STaxTask_periodEnd ON dbo.STaxTask (periodEnd, co, taskCode)
GO

-- What a step did to a task, one row a step run: the kind of action, the job's properties, a
-- message and the packed pages of the forms it filled.
CREATE TABLE dbo.STaxTaskAction (
    actionId uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    taskId varchar(40) NOT NULL,
    action varchar(20) NULL,
    details text NULL,
    message varchar(400) NULL,
    formData text NULL,
    created datetime NOT NULL DEFAULT (getdate())
)
GO
CREATE INDEX ix_STaxTaskAction_taskId ON dbo.STaxTaskAction (taskId, created)
GO
