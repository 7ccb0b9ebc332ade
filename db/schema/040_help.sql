-- The helper component's tables: an employee's current totals within the company's report
-- range (one row per employee, earning, deduction or tax code and process number); a tax row
-- holds its taxable wages beside its amount.
CREATE TABLE dbo.HECurrent (
    co varchar(10) NOT NULL,
    ID varchar(10) NOT NULL,
    det char(1) NOT NULL,
    detCode varchar(10) NOT NULL,
    process int NOT NULL,
    hours float NOT NULL DEFAULT 0,
    amount float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()) PRIMARY KEY,
    taxableWages float NOT NULL DEFAULT 0
)
GO
