-- The follow-ups a payroll's finish still owes once its entry reads "Processed": the move of the
-- company's current entry, the pay-stub notices, the in-history marks of codes and the tax tasks.
-- The finish writes all four before it saves the entry's status and deletes each once it is done,
-- so a finish killed after the status save is completed by running it again.
CREATE TABLE dbo.SPayrollFinishPending (
    calendarId varchar(36) NOT NULL,
    co varchar(10) NOT NULL,
    followUp varchar(20) NOT NULL,
    PRIMARY KEY (calendarId, followUp)
)
GO
