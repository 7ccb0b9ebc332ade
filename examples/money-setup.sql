-- How the service bureau moves the bakery's payroll money (scripts/demo.sh loads this after the
-- demo company): everything the payroll costs the bakery is drawn from its operating account.
-- Net pay paid by check goes to the payroll checking account the checks are drawn on, on the
-- check date; direct deposits (the employees' and a garnishment's) and taxes go by ACH to the
-- bureau's trust account, one and two banking days before they are due; the agencies are paid
-- from the operating account; the bureau's invoice is drawn by ACH on the check date.
INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
  VALUES ('DEMO', 'DEMO-OPERATING', 'Operating account', '121000358', '000123450001', 0, 1)
DELETE FROM CTransfer WHERE co = 'DEMO'
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  VALUES ('DEMO', 'Paychecks', '2015-04-01', 'DEMO-OPERATING', 'DEMO-PAYROLL', '+0', 'Check')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  VALUES ('DEMO', 'DirDep', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-1', 'ACH')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  VALUES ('DEMO', 'Tax', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-2', 'ACH')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  VALUES ('DEMO', 'DirDep-Ded', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-1', 'ACH')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  VALUES ('DEMO', 'Agency', '2015-04-01', 'DEMO-OPERATING', NULL, '+0', 'Check')
INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
  VALUES ('DEMO', 'Billing', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '+0', 'ACH')
GO
