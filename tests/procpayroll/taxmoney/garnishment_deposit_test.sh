#!/usr/bin/env bash
# A garnishment paid to its agency by direct deposit into a live account, through the transfer
# step and the ACH transaction step, on one check of the demo payroll (scripts/demo.sh) in a
# private runtime home. Linh's check of DEMO-B-2024-03 withholds the last 50.00 of her garnishment
# (GARN, agency CASDU); her account at the agency's bank was prenoted by the payroll before, so the
# check carries the deposit line of 50.00 beside the withheld line. The client's account must be
# drawn for the garnishment once, whichever passes of the transfer step could see the two lines.
# Usage: garnishment_deposit_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
sql_separator='|'
source "$src/tests/lib/home.sh" taxmoney_garnishment_deposit

job() {
  "$build/bin/vosk-job" --plain "VoskProcPayroll.$1" co=DEMO "CalendarId=$cal" 2>&1
}

VOSK_DEMO_CHAIN=calculation run_demo "$out"

cal=DEMO-B-2024-03
linh=$(sql "SELECT id FROM EInfo WHERE co = 'DEMO' AND firstname = 'Linh'")
# Her check alone in the payroll, no agency checks, no invoice: every cent moved is hers.
sql "DELETE FROM CAgencyCheckLine
     DELETE FROM CMiscCheckHist WHERE co = 'DEMO' AND checkType = 'Agency'
     DELETE FROM SInvoices WHERE calendarId = '$cal'
     DELETE FROM EPayHistDetail WHERE TRANS IN (SELECT CONVERT(varchar(40), TRANS) FROM EPayHist
                                                WHERE CALENDARID = '$cal' AND id <> '$linh')
     DELETE FROM EPayHist WHERE CALENDARID = '$cal' AND id <> '$linh'" >/dev/null

# The check as the fixture states it: the garnishment withheld and its deposit to the agency's
# account, live (PPD22), and the rest of the lines the hand figure below uses.
expect "the garnishment's lines" \
  "$(sql "SELECT det, detCode, agency, ISNULL(dirDepTransit, ''), amount FROM EPayHistDetail d
          WHERE d.TRANS IN (SELECT CONVERT(varchar(40), TRANS) FROM EPayHist WHERE CALENDARID = '$cal')
            AND ISNULL(d.agency, '') = 'CASDU' ORDER BY detCode" | awk -F'|' '{ printf "%s|%s|%s|%s|%.2f\n", $1, $2, $3, $4, $5 }')" \
  "D|GARN|CASDU||50.00
D|PPD22|CASDU|322271627|50.00"

# Every transfer from the client's operating account; each agency's money to the bureau's trust
# account, the garnishment's by ACH like the direct deposits.
sql "DELETE FROM CTransfer WHERE co = 'DEMO'
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Paychecks', '2015-04-01', 'DEMO-OPERATING', 'DEMO-PAYROLL', '+0', 'Check')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'DirDep', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '+0', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Agency', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '+0', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'DirDep-Ded', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '+0', 'ACH')
     UPDATE EPayHist SET accountId = NULL WHERE co = 'DEMO'" >/dev/null

# The money drawn from the operating account, by kind, after each of two runs. By hand, from the
# check's lines: pay 1,800.00 less employee taxes 333.16 (FIT 137.56, SS 110.50, MED 25.84, CASIT
# 39.66, CASDI 19.60) less deductions 72.77 (DEN 17.77, GARN 50.00, UW 5.00) is a net of 1,394.07,
# all deposited into her own account (no paper check). The client pays that 1,394.07, United Way's
# 5.00 and the garnishment's 50.00 once: 1,449.07. DEN has no agency, and no liabilities were made
# (the tax liability step is not run), so no tax transfer.
for run in first second; do
  log=$(job GenTransfers) || fail "the $run transfer run failed: $log"
  expect "$run run: the transfers out of the operating account" \
    "$(sql "SELECT code, SUM(amount) FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = '$cal'
            AND checkType = 'Transfer' AND bankAccount = 'DEMO-OPERATING' GROUP BY code ORDER BY code" |
       awk -F'|' '{ printf "%s %.2f\n", $1, $2 }')" \
    "Agency 5.00
DirDep 1394.07
DirDep-Ded 50.00"
  expect "$run run: the sum out of the operating account" \
    "$(sql "SELECT SUM(amount) FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = '$cal'
            AND checkType = 'Transfer' AND bankAccount = 'DEMO-OPERATING'" | awk '{ printf "%.2f", $1 }')" \
    "1449.07"
done

# The ACH transaction step pays both deposits out of the trust account: its offset debit is what
# the direct-deposit transfers brought in, the garnishment once.
job GenAchTrans >/dev/null || fail "the ACH transaction step failed"
expect "deposits paid out of the trust account" \
  "$(sql "SELECT skipFlag, account, creditAmount, debitAmount FROM CAchTransfers
          WHERE calendarId = '$cal' AND entrydesc = 'DirDep' ORDER BY skipFlag, creditAmount")" \
  $'0|5500990417|50|0\n0|4401238890|1394.07|0\n1|000987654321|0|1444.07'

finish "a garnishment paid by direct deposit"
