-- The W-2 calculation's state, local and box 12 and 14 data: the W-2 types of earnings and
-- deductions and the definitions of the box 12 codes and box 14. A tax code's agency and locality
-- are those of its detail in force (STaxCodeDetail, 020_system.sql).

-- A W-2 type of earnings (kind 'E', by the earning's earnType) or deductions (kind 'D', by the
-- deduction's dedType in upper case) in force from a start date on: the W-2 box its amounts go to
-- (empty: the code's own box) and whether it ticks the retirement plan (pension) and deferred
-- compensation (deferred) check boxes.
CREATE TABLE dbo.SW2CodeType (
    kind char(1) NOT NULL,
    typeCode varchar(30) NOT NULL,
    startDate datetime NOT NULL,
    endDate datetime NULL,
    w2Box varchar(10) NULL,
    pension int NOT NULL DEFAULT 0,
    deferred int NOT NULL DEFAULT 0,
    source varchar(200) NULL,
    guidfield uniqueidentifier NOT NULL DEFAULT (newid()),
    PRIMARY KEY (kind, typeCode, startDate)
)
GO

-- The box 12 codes and box 14 of Form W-2 (IRS, General Instructions for Forms W-2 and W-3,
-- "Box 12—Codes" and "Box 13—Retirement plan"): the key of each code's amount in the federal
-- block; pension marks the elective deferrals to plans whose participants tick box 13, deferred
-- the elective deferrals of deferred compensation plans. Box 14's lines are labelled by the
-- code's own box 14 description ("Other").
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12A', '2000-01-01', 'Box12A', 'Uncollected social security tax on tips')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12B', '2000-01-01', 'Box12B', 'Uncollected Medicare tax on tips')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12C', '2000-01-01', 'Box12C', 'Taxable cost of group-term life insurance over $50,000')
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension, deferred) VALUES ('12D', '2000-01-01', 'Box12D', 'Elective deferrals to a section 401(k) plan', 1, 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension, deferred) VALUES ('12E', '2000-01-01', 'Box12E', 'Elective deferrals under a section 403(b) plan', 1, 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension, deferred) VALUES ('12F', '2000-01-01', 'Box12F', 'Elective deferrals under a section 408(k)(6) SEP', 1, 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description, deferred) VALUES ('12G', '2000-01-01', 'Box12G', 'Elective deferrals to a section 457(b) plan', 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension, deferred) VALUES ('12H', '2000-01-01', 'Box12H', 'Elective deferrals to a section 501(c)(18)(D) plan', 1, 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12J', '2000-01-01', 'Box12J', 'Nontaxable sick pay')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12K', '2000-01-01', 'Box12K', '20% excise tax on excess golden parachute payments')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12L', '2000-01-01', 'Box12L', 'Substantiated employee business expense reimbursements')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12M', '2000-01-01', 'Box12M', 'Uncollected social security tax on group-term life')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12N', '2000-01-01', 'Box12N', 'Uncollected Medicare tax on group-term life insurance')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12P', '2000-01-01', 'Box12P', 'Excludable moving expense reimbursements')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12Q', '2000-01-01', 'Box12Q', 'Nontaxable combat pay')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12R', '2000-01-01', 'Box12R', 'Employer contributions to an Archer MSA')
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension, deferred) VALUES ('12S', '2000-01-01', 'Box12S', 'Salary reductions under a section 408(p) SIMPLE plan', 1, 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12T', '2000-01-01', 'Box12T', 'Adoption benefits')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12V', '2000-01-01', 'Box12V', 'Income from exercise of nonstatutory stock options')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12W', '2000-01-01', 'Box12W', 'Employer contributions to a health savings account')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12Y', '2000-01-01', 'Box12Y', 'Deferrals under a section 409A nonqualified plan')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12Z', '2000-01-01', 'Box12Z', 'Income under a plan that fails section 409A')
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension) VALUES ('12AA', '2006-01-01', 'Box12AA', 'Designated Roth contributions under a section 401(k) plan', 1)
INSERT INTO SW2Box (boxCode, startDate, keyName, description, pension) VALUES ('12BB', '2006-01-01', 'Box12BB', 'Designated Roth contributions under a section 403(b) plan', 1)
INSERT INTO SW2Box (boxCode, startDate, endDate, keyName, description) VALUES ('12CC', '2010-01-01', '2010-12-31', 'Box12CC', 'HIRE exempt wages and tips (2010 only)')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12DD', '2011-01-01', 'Box12DD', 'Cost of employer-sponsored health coverage')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12EE', '2011-01-01', 'Box12EE', 'Designated Roth contributions to a governmental 457(b) plan')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12FF', '2017-01-01', 'Box12FF', 'Benefits under a small employer health reimbursement plan')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12GG', '2018-01-01', 'Box12GG', 'Income from qualified equity grants under section 83(i)')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12HH', '2018-01-01', 'Box12HH', 'Aggregate deferrals under section 83(i) elections')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('12II', '2024-01-01', 'Box12II', 'Medicaid waiver payments excluded from gross income')
INSERT INTO SW2Box (boxCode, startDate, keyName, description) VALUES ('14', '2000-01-01', 'Other', 'Other')
GO

-- The W-2 types of earnings and deductions (IRS, General Instructions for Forms W-2 and W-3,
-- "Box 7", "Box 8", "Box 10", "Box 12—Codes", "Box 13"). Deduction types are kept in upper case,
-- as a deduction's type is looked up. The W-2 calculation and the W-2 wage file both place a line
-- by this list: allocated tips are the earning type "MemoTipAlloc", the memo lines the tip
-- allocation of a payroll writes (284_tip_allocation.sql).
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('E', 'GTL', '2000-01-01', '12C', 'IRS Instructions for Forms W-2 and W-3, box 12 code C')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('E', 'Tips', '2000-01-01', '7', 'IRS Instructions for Forms W-2 and W-3, box 7')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('E', 'MemoTipAlloc', '2000-01-01', '8', 'IRS Instructions for Forms W-2 and W-3, box 8')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('E', 'HSA-ER', '2000-01-01', '12W', 'IRS Instructions for Forms W-2 and W-3, box 12 code W')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('E', 'ERHealth', '2011-01-01', '12DD', 'IRS Instructions for Forms W-2 and W-3, box 12 code DD')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('E', 'NonQual', '2000-01-01', '11', 'IRS Instructions for Forms W-2 and W-3, box 11')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, pension, deferred, source) VALUES ('D', '401K', '2000-01-01', '12D', 1, 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code D, box 13')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, pension, deferred, source) VALUES ('D', '403B', '2000-01-01', '12E', 1, 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code E, box 13')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, pension, deferred, source) VALUES ('D', '408K', '2000-01-01', '12F', 1, 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code F, box 13')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, pension, deferred, source) VALUES ('D', '501C', '2000-01-01', '12H', 1, 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code H, box 13')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, deferred, source) VALUES ('D', '457B', '2000-01-01', '12G', 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code G')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, pension, deferred, source) VALUES ('D', 'SIMPLE', '2000-01-01', '12S', 1, 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code S, box 13')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, pension, source) VALUES ('D', 'ROTH', '2006-01-01', '12AA', 1, 'IRS Instructions for Forms W-2 and W-3, box 12 code AA, box 13')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('D', 'DEPCARE', '2000-01-01', '10', 'IRS Instructions for Forms W-2 and W-3, box 10')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box, source) VALUES ('D', 'HSA', '2000-01-01', '12W', 'IRS Instructions for Forms W-2 and W-3, box 12 code W')
GO
