-- The W-2 print run's system and company data: the W-2 form stocks, the system's and the
-- companies' tax-form settings, the W-2 copy group of each tax code and the states the totals
-- forms list. The print marks it writes are columns of the year-end tables (270_yearend.sql):
-- STaxFormProcess.published, publishTime, printTime, CTaxForm.printedDate, and the sort order a
-- company's W-2 address may impose (CAddress.sortOverride, sortOrder).

-- A W-2 form stock by its code: how far each of the four forms of a sheet is moved from its
-- place on the layout (offsets in thousandths of an inch, to suit a printer's margins), the four mark points, the mailing and return address blocks (x, y, and
-- whether the block is printed on the back of the sheet), the duplex direction (1 vertical, 0
-- horizontal), the layout kind (0 four-up, 1 narrow four-up, 2 three-up), legal paper (1) and
-- the edge marks of the four-up stocks.
CREATE TABLE dbo.SW2Stock (
    stockCode varchar(20) NOT NULL PRIMARY KEY,
    description varchar(60) NULL,
    offsetX0 int NOT NULL DEFAULT 0,
    offsetY0 int NOT NULL DEFAULT 0,
    offsetX1 int NOT NULL DEFAULT 0,
    offsetY1 int NOT NULL DEFAULT 0,
    offsetX2 int NOT NULL DEFAULT 0,
    offsetY2 int NOT NULL DEFAULT 0,
    offsetX3 int NOT NULL DEFAULT 0,
    offsetY3 int NOT NULL DEFAULT 0,
    markX0 int NOT NULL DEFAULT 0,
    markY0 int NOT NULL DEFAULT 0,
    markX1 int NOT NULL DEFAULT 0,
    markY1 int NOT NULL DEFAULT 0,
    markX2 int NOT NULL DEFAULT 0,
    markY2 int NOT NULL DEFAULT 0,
    markX3 int NOT NULL DEFAULT 0,
    markY3 int NOT NULL DEFAULT 0,
    mailX int NOT NULL DEFAULT 0,
    mailY int NOT NULL DEFAULT 0,
    mailOnBack int NOT NULL DEFAULT 0,
    returnX int NOT NULL DEFAULT 0,
    returnY int NOT NULL DEFAULT 0,
    returnOnBack int NOT NULL DEFAULT 0,
    duplexVertical int NOT NULL DEFAULT 0,
    layoutKind int NOT NULL DEFAULT 0,
    legalPaper int NOT NULL DEFAULT 0,
    edgeMarks int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The system's switches of a tax form by form code and name ("W2": "AutoPublish" marks the
-- process published after an employee-copy run, "IgnoreOverrideER" keeps the company's sort and
-- prints the company's own name and address on employer copies). 1 is on.
CREATE TABLE dbo.STaxFormSetting (
    formCode varchar(10) NOT NULL,
    settingName varchar(40) NOT NULL,
    value int NOT NULL DEFAULT 0,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (formCode, settingName)
)
GO

-- A company's settings of a tax form ("W2"): print with the consolidated group, skip employees
-- who chose online forms, copy the PDF to the documents portal, publish the process, print
-- terminated employees (0: the employee's status is checked), the sorts of employee and employer
-- copies, an employee condition, and the address types of the two W-2 addresses.
CREATE TABLE dbo.CTaxFormSettings (
    co varchar(10) NOT NULL,
    formCode varchar(10) NOT NULL,
    consolidated int NOT NULL DEFAULT 0,
    skipOnline int NOT NULL DEFAULT 0,
    documentsPortal int NOT NULL DEFAULT 0,
    autoPublish int NOT NULL DEFAULT 0,
    printTerminated int NOT NULL DEFAULT 1,
    employeeCopySort varchar(200) NULL,
    employerCopySort varchar(200) NULL,
    employeeFilter varchar(1000) NULL,
    addressId1 varchar(20) NULL,
    addressId2 varchar(20) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    -- The 1099 forms' own settings: the process is marked complete after a run whose copies are
    -- employee copies (1) or not (0); 0 in onlineCheck prints terminated employees who chose online
    -- forms; the consolidated check asks for the company that paid the person most recently, in
    -- the group of consolidationCompany when it is given.
    completeCopyType int NOT NULL DEFAULT 0,
    onlineCheck int NOT NULL DEFAULT 1,
    mostRecentlyPaidOnly int NOT NULL DEFAULT 0,
    consolidationCompany varchar(10) NULL,
    PRIMARY KEY (co, formCode)
)
GO

-- The W-2 copy a tax code gives in a company batch: its kind ("SITW" a state's copies, "LOCAL" a
-- locality's) and its group code; a code prints its own copies only when it is its group's code.
-- A local tax takes its group from its first group field, else its second.
CREATE TABLE dbo.SW2GroupCode (
    tcode varchar(10) NOT NULL PRIMARY KEY,
    w2TaxType varchar(10) NOT NULL,
    w2GroupCode varchar(10) NULL,
    localGroup1 varchar(10) NULL,
    localGroup2 varchar(10) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid())
)
GO

-- The states, districts and territories the W-2 totals forms list, in their order.
CREATE TABLE dbo.SState (
    stateCode char(2) NOT NULL PRIMARY KEY,
    name varchar(40) NOT NULL,
    seq int NOT NULL DEFAULT 0
)
GO

INSERT INTO SState (stateCode, name, seq) VALUES ('AL', 'Alabama', 1)
INSERT INTO SState (stateCode, name, seq) VALUES ('AK', 'Alaska', 2)
INSERT INTO SState (stateCode, name, seq) VALUES ('AZ', 'Arizona', 3)
INSERT INTO SState (stateCode, name, seq) VALUES ('AR', 'Arkansas', 4)
INSERT INTO SState (stateCode, name, seq) VALUES ('CA', 'California', 5)
INSERT INTO SState (stateCode, name, seq) VALUES ('CO', 'Colorado', 6)
INSERT INTO SState (stateCode, name, seq) VALUES ('CT', 'Connecticut', 7)
INSERT INTO SState (stateCode, name, seq) VALUES ('DE', 'Delaware', 8)
INSERT INTO SState (stateCode, name, seq) VALUES ('DC', 'District of Columbia', 9)
INSERT INTO SState (stateCode, name, seq) VALUES ('FL', 'Florida', 10)
INSERT INTO SState (stateCode, name, seq) VALUES ('GA', 'Georgia', 11)
INSERT INTO SState (stateCode, name, seq) VALUES ('HI', 'Hawaii', 12)
INSERT INTO SState (stateCode, name, seq) VALUES ('ID', 'Idaho', 13)
INSERT INTO SState (stateCode, name, seq) VALUES ('IL', 'Illinois', 14)
INSERT INTO SState (stateCode, name, seq) VALUES ('IN', 'Indiana', 15)
INSERT INTO SState (stateCode, name, seq) VALUES ('IA', 'Iowa', 16)
INSERT INTO SState (stateCode, name, seq) VALUES ('KS', 'Kansas', 17)
INSERT INTO SState (stateCode, name, seq) VALUES ('KY', 'Kentucky', 18)
INSERT INTO SState (stateCode, name, seq) VALUES ('LA', 'Louisiana', 19)
INSERT INTO SState (stateCode, name, seq) VALUES ('ME', 'Maine', 20)
INSERT INTO SState (stateCode, name, seq) VALUES ('MD', 'Maryland', 21)
INSERT INTO SState (stateCode, name, seq) VALUES ('MA', 'Massachusetts', 22)
INSERT INTO SState (stateCode, name, seq) VALUES ('MI', 'Michigan', 23)
INSERT INTO SState (stateCode, name, seq) VALUES ('MN', 'Minnesota', 24)
INSERT INTO SState (stateCode, name, seq) VALUES ('MS', 'Mississippi', 25)
INSERT INTO SState (stateCode, name, seq) VALUES ('MO', 'Missouri', 26)
INSERT INTO SState (stateCode, name, seq) VALUES ('MT', 'Montana', 27)
INSERT INTO SState (stateCode, name, seq) VALUES ('NE', 'Nebraska', 28)
INSERT INTO SState (stateCode, name, seq) VALUES ('NV', 'Nevada', 29)
INSERT INTO SState (stateCode, name, seq) VALUES ('NH', 'New Hampshire', 30)
INSERT INTO SState (stateCode, name, seq) VALUES ('NJ', 'New Jersey', 31)
INSERT INTO SState (stateCode, name, seq) VALUES ('NM', 'New Mexico', 32)
INSERT INTO SState (stateCode, name, seq) VALUES ('NY', 'New York', 33)
INSERT INTO SState (stateCode, name, seq) VALUES ('NC', 'North Carolina', 34)
INSERT INTO SState (stateCode, name, seq) VALUES ('ND', 'North Dakota', 35)
INSERT INTO SState (stateCode, name, seq) VALUES ('OH', 'Ohio', 36)
INSERT INTO SState (stateCode, name, seq) VALUES ('OK', 'Oklahoma', 37)
INSERT INTO SState (stateCode, name, seq) VALUES ('OR', 'Oregon', 38)
INSERT INTO SState (stateCode, name, seq) VALUES ('PA', 'Pennsylvania', 39)
INSERT INTO SState (stateCode, name, seq) VALUES ('PR', 'Puerto Rico', 40)
INSERT INTO SState (stateCode, name, seq) VALUES ('RI', 'Rhode Island', 41)
INSERT INTO SState (stateCode, name, seq) VALUES ('SC', 'South Carolina', 42)
INSERT INTO SState (stateCode, name, seq) VALUES ('SD', 'South Dakota', 43)
INSERT INTO SState (stateCode, name, seq) VALUES ('TN', 'Tennessee', 44)
INSERT INTO SState (stateCode, name, seq) VALUES ('TX', 'Texas', 45)
INSERT INTO SState (stateCode, name, seq) VALUES ('UT', 'Utah', 46)
INSERT INTO SState (stateCode, name, seq) VALUES ('VT', 'Vermont', 47)
INSERT INTO SState (stateCode, name, seq) VALUES ('VA', 'Virginia', 48)
INSERT INTO SState (stateCode, name, seq) VALUES ('WA', 'Washington', 49)
INSERT INTO SState (stateCode, name, seq) VALUES ('WV', 'West Virginia', 50)
INSERT INTO SState (stateCode, name, seq) VALUES ('WI', 'Wisconsin', 51)
INSERT INTO SState (stateCode, name, seq) VALUES ('WY', 'Wyoming', 52)
GO

-- The system's W-2 switches, both off.
INSERT INTO STaxFormSetting (formCode, settingName, value) VALUES ('W2', 'AutoPublish', 0)
INSERT INTO STaxFormSetting (formCode, settingName, value) VALUES ('W2', 'IgnoreOverrideER', 0)
GO

-- The stocks of the installation: blank paper four to a sheet (normal and narrow), the three-up
-- pre-printed sheets, and the red Copy A sheets, two to a page.
INSERT INTO SW2Stock (stockCode, description, markX0, markY0, markX1, markY1, markX2, markY2, markX3, markY3,
  layoutKind, edgeMarks)
  VALUES ('W2-4UP', 'Blank paper, four forms a sheet', 100, 5375, 8400, 5375, 100, 10700, 8400, 10700, 0, 1)
INSERT INTO SW2Stock (stockCode, description, layoutKind) VALUES ('W2-4UPN', 'Blank paper, four narrow forms a sheet', 1)
INSERT INTO SW2Stock (stockCode, description, layoutKind) VALUES ('W2-3UP', 'Pre-printed sheets, three forms a sheet', 2)
INSERT INTO SW2Stock (stockCode, description, layoutKind) VALUES ('W2-RED', 'Red Copy A, two forms a page', 0)
GO
