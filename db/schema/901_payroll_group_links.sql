-- Payroll-group membership is kept as link rows (LEmployeePayrollGroup: identity1 the employee's
-- GUIDFIELD, identity2 the group's guidfield). A database whose members were kept in
-- CPayrollGroupMember gets a link for each of them, once; the member rows are then emptied so that
-- one store holds the truth. Safe to run again: vosk-sql [--dsn NAME] db/schema/901_payroll_group_links.sql
INSERT INTO LEmployeePayrollGroup (co, identity1, identity2)
SELECT m.co, e.GUIDFIELD, g.guidfield
FROM CPayrollGroupMember m
JOIN EInfo e ON e.co = m.co AND e.ID = m.ID
JOIN CPayrollGroup g ON g.groupId = m.groupId
WHERE NOT EXISTS (SELECT 1 FROM LEmployeePayrollGroup l WHERE l.identity1 = e.GUIDFIELD AND l.identity2 = g.guidfield)
GO
DELETE FROM CPayrollGroupMember
GO
