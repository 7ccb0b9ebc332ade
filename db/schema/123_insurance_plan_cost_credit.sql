-- What a plan priced on coverage or per person reads besides its premium table.
-- CInsPlanCost: the price of one coverage unit by coverage level, from an age on; an enrolment's
--   premium on basis "A"/"M"/"W" is coverage / coverageUnit x cost (a year's worth for "A", a
--   month's for "M" and "W").
-- CInsPlanCredit: an amount of coverage by coverage level, from an age on, that a plan with
--   subtractCredit 1 takes off the coverage before pricing it.
-- Both keep the columns of CInsPlanRate; the row in force on a date with the highest minAge not
--   above the age applies, and an age below every row's minAge finds none (an amount of 0).
-- coverageUnit: the coverage a cost is the price of (0: 1).
-- maximumChildren: on the per-person basis "T", the children up to maximumChildAge (0: 999) that
--   are priced, in the order they are covered (0: all); older children are always priced.
-- familyLabel: a relationship class priced at the family rate on basis "T".
-- CInsPlanRate's second rate set (employee_2 .. custom4_2): what a "Life" or "ADD" plan with an
--   employer contribution and contribution maximum takes off each person's or tier's premium.
CREATE TABLE dbo.CInsPlanCost (
    co varchar(10) NOT NULL,
    icode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    minAge int NOT NULL DEFAULT 0,
    employee float NOT NULL DEFAULT 0,
    spouse float NOT NULL DEFAULT 0,
    child float NOT NULL DEFAULT 0,
    family float NOT NULL DEFAULT 0,
    custom1 float NOT NULL DEFAULT 0,
    custom2 float NOT NULL DEFAULT 0,
    custom3 float NOT NULL DEFAULT 0,
    custom4 float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, icode, startDate, minAge)
)
GO
CREATE TABLE dbo.CInsPlanCredit (
    co varchar(10) NOT NULL,
    icode varchar(10) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    minAge int NOT NULL DEFAULT 0,
    employee float NOT NULL DEFAULT 0,
    spouse float NOT NULL DEFAULT 0,
    child float NOT NULL DEFAULT 0,
    family float NOT NULL DEFAULT 0,
    custom1 float NOT NULL DEFAULT 0,
    custom2 float NOT NULL DEFAULT 0,
    custom3 float NOT NULL DEFAULT 0,
    custom4 float NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (co, icode, startDate, minAge)
)
GO
