-- What the payroll run steps keep on a calendar entry, and the company's pay types.

-- A pay type of the company's checks ("Manual", "Rev", "Bonus", ...) and the check attribute
-- detail (CCheckAttributeDetail.checkAttributeID) that says what it sets on the paychecks it
-- governs. A pay type without a detail row blocks nothing.
CREATE TABLE dbo.CCheckAttribute (
    co varchar(10) NOT NULL,
    payType varchar(20) NOT NULL,
    description varchar(60) NULL,
    checkAttributeID varchar(36) NOT NULL DEFAULT (newid()),
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, payType)
)
GO
