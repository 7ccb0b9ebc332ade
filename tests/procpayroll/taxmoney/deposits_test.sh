#!/usr/bin/env bash
# The tax deposit step on the demo payroll (scripts/demo.sh), in a private runtime home, after
# the liability step, with a small deposit set-up of its own: the federal codes deposit with
# "FITW" (a deposit due 3 days after the check date), California income tax and disability
# follow the federal deposit, unemployment taxes wait for the quarter's last payroll.
#   - the semi-monthly payroll of 01/15/2024 deposits FITW, CASIT and CASDI, each the sum of the
#     liabilities it marks, due 01/18/2024 (FITW 594.58 = FIT 215.02 + SS and SSER 2 x 153.81 +
#     MED and MEDER 2 x 35.97; CASIT 79.36; CASDI 27.29); the unemployment liabilities stay
#     outstanding;
#   - a second run writes nothing new;
#   - blocked deposits: the info line, nothing changed; a rescheduled run removes nothing;
#   - the day's deposits made again: a check whose tax payment transfer is live stays with two
#     warnings, the others are voided and their records deleted (last first), and their
#     liabilities deposited again; a void transfer protects nothing;
#   - a failure after the removal leaves every prior deposit as it was;
#   - the bureau holds the tax money (a "Full" tax service): each deposit's check and liability
#     reach its ledger, and a removed deposit's entries are reversed, a kept one's are not;
#   - a semi-weekly deposit falls due three banking days after its period;
#   - a state threshold measured on all that is owed of the code, over two payrolls, and
#     California's quarterly due date.
# Usage: deposits_test.sh SOURCE-DIR BUILD-DIR [pg]
# With "pg" the same runs on the PostgreSQL server VOSK_PG names (the demo makes its database there
# and names it as the home's "Vosk", which the programs then use); skipped (77) without one.
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" taxmoney_deposits "${3:-}" vosk_taxmoney_deposits

job() {
  "$build/bin/vosk-job" --plain VoskProcPayroll.GenTaxDep co=DEMO "CalendarId=$1" "${@:2}" 2>&1
}

# Every deposit, tax deposit check and liability mark, in a form that does not depend on the
# order of the rows or on the identifiers.
state() {
  sql "SELECT d.tcode, d.name, d.amount, d.dueDate, d.periodOpen, h.status, h.amount,
              (SELECT COUNT(*) FROM CTaxLiability l WHERE l.depositId = d.guidfield)
       FROM CTaxDeposit d LEFT JOIN CMiscCheckHist h ON UPPER(h.Trans) = UPPER(d.Trans)
       ORDER BY d.tcode, d.name"
  sql "SELECT code, status, amount FROM CMiscCheckHist WHERE checkType = 'Tax' ORDER BY code, status, amount"
  sql "SELECT tcode, COUNT(*) FROM CTaxLiability WHERE depositId IS NULL GROUP BY tcode ORDER BY tcode"
  ledger
}

# The chain stops short of the money: this test runs the liability and deposit steps itself.
VOSK_DEMO_CHAIN=calculation run_demo "$out"
for calendar in DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03; do
  "$build/bin/vosk-job" --plain VoskProcPayroll.GenTaxLiab co=DEMO "CalendarId=$calendar" >/dev/null 2>&1 ||
    fail "the liability step failed on $calendar"
done

# The demo's own schedules are replaced by this test's: California disability is deposited apart.
sql "UPDATE STaxCode SET depositWith = NULL WHERE tcode = 'CASDI'
     UPDATE STaxCode SET depositWith = 'FITW' WHERE isFederal = 1 AND unemployment = 0 AND tcode <> 'FITW'
     INSERT INTO STaxCodeDetail (tcode, startDate) SELECT tcode, '2015-01-01' FROM STaxCode
       WHERE tcode NOT IN (SELECT tcode FROM STaxCodeDetail)
     UPDATE STaxCodeDetail SET dueDateParameter = 4 WHERE tcode IN ('FITW', 'CASIT', 'CASDI')
     UPDATE STaxCodeDetail SET dueDateParameter = 31 WHERE tcode IN ('FUTA', 'CASUI', 'CAETT')
     UPDATE CTax SET depositFrequency = 'D' WHERE co = 'DEMO' AND tcode = 'FITW'
     UPDATE CTax SET depositFrequency = 'F' WHERE co = 'DEMO' AND tcode IN ('CASIT', 'CASDI')
     UPDATE CTax SET depositFrequency = 'Q' WHERE co = 'DEMO' AND tcode IN ('FUTA', 'CASUI', 'CAETT')
     INSERT INTO STaxFrequencyDefinition (code, kind) VALUES ('DAY', 0)
     INSERT INTO STaxFrequencyDefinition (code, kind) VALUES ('QUARTER', 2)
     INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode) VALUES ('FITW', 'D', 'DAY', 'DAY')
     INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule) VALUES ('CASIT', 'F', 'FED')
     INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule) VALUES ('CASDI', 'F', 'FED')
     INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode)
       SELECT tcode, 'Q', 'QUARTER', 'QUARTER' FROM STaxCode WHERE tcode IN ('FUTA', 'CASUI', 'CAETT')
     INSERT INTO CService (co, serviceCode, startDate, serviceType, serviceLevel) VALUES ('DEMO', 'Tax', '2015-04-01', 'Full', 'Full')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Tax', '2015-04-01', 'DEMO-PAYROLL', 'SB-TRUST', 'Due', 'ACH')" >/dev/null

# The deposit entries of the bureau's ledger: type, tax code, amount and account of each, summed
# by the check they belong to.
ledger() {
  sql "SELECT g.entryType, g.name, SUM(g.amount), g.accountId, COUNT(*) FROM SBGLEntry g
       WHERE g.entryType IN ('TaxDepChk', 'TaxDepLiab')
       GROUP BY g.entryType, g.name, g.accountId, UPPER(g.Trans) ORDER BY g.name, g.entryType, SUM(g.amount)" | tr '\t' '|'
}

# ------------------------------------------------------------------ the deposits of a payroll
log=$(job DEMO-S-2024-01) || fail "the step failed: $log"
grep -q 'result  finished$' <<<"$log" || fail "the step did not say it finished: $log"
grep -q 'info    Next Calendar ID DEMO-W-2024-03 01/19/2024$' <<<"$log" || fail "no next check date line: $log"
made=$(sql "SELECT name, amount, periodOpen FROM CTaxDeposit WHERE calendarId = 'DEMO-S-2024-01'
            ORDER BY tcode" | tr '\t' ' ')
[ "$made" = "$(printf 'CASDI 01/18/2024 27.29 0\nCASIT 01/18/2024 79.36 0\nFITW 01/18/2024 594.58 0')" ] || fail "deposits made: $made"
# Each deposit is the sum of the liabilities it marks, and so is its check.
differing=$(sql "SELECT COUNT(*) FROM CTaxDeposit d JOIN CMiscCheckHist h ON UPPER(h.Trans) = UPPER(d.Trans)
                 WHERE d.amount <> (SELECT SUM(l.amount) FROM CTaxLiability l WHERE l.depositId = d.guidfield)
                    OR h.amount <> d.amount OR h.checkType <> 'Tax'")
[ "$differing" = 0 ] || fail "$differing deposits differ from their liabilities or their checks"
federal=$(sql "SELECT COUNT(DISTINCT l.tcode) FROM CTaxLiability l JOIN CTaxDeposit d ON d.guidfield = l.depositId
               WHERE d.tcode = 'FITW'")
[ "$federal" -ge 3 ] || fail "the federal deposit holds only $federal tax codes"
waiting=$(sql "SELECT DISTINCT tcode FROM CTaxLiability WHERE depositId IS NULL AND checkDate <= '01/15/2024'
               ORDER BY tcode" | tr '\n' ' ')
[ "$waiting" = "CAETT CASUI FUTA " ] || fail "outstanding after the payroll: $waiting"
expected="CASDI|TaxDepChk|27.29|SB-TRUST|1
CASDI|TaxDepLiab|27.29|SB-TRUST|1
CASIT|TaxDepChk|79.36|SB-TRUST|1
CASIT|TaxDepLiab|79.36|SB-TRUST|1
FITW|TaxDepChk|594.58|SB-TRUST|1
FITW|TaxDepLiab|594.58|SB-TRUST|1"
got=$(ledger | awk -F'|' '{ printf "%s|%s|%.2f|%s|%s\n", $2, $1, $3, $4, $5 }')
[ "$got" = "$expected" ] || fail "the deposits' ledger entries:
$(diff <(echo "$expected") <(echo "$got"))"

# ------------------------------------------------------------------ a second run
before=$(state)
job DEMO-S-2024-01 >/dev/null || fail "the second run failed"
[ "$before" = "$(state)" ] || fail "a second run changed the deposits:
$(diff <(echo "$before") <(state))"

# ------------------------------------------------------------------ blocked
sql "UPDATE CCalendar SET taxDepositBlocked = 1, redoDayDeposits = 1 WHERE calendarId = 'DEMO-S-2024-01'" >/dev/null
log=$(job DEMO-S-2024-01) || fail "a blocked run failed: $log"
grep -q 'info    Tax Deposits are blocked for this payroll.$' <<<"$log" || fail "no blocked line: $log"
[ "$before" = "$(state)" ] || fail "a blocked run changed the deposits"
sql "UPDATE CCalendar SET taxDepositBlocked = 0 WHERE calendarId = 'DEMO-S-2024-01'" >/dev/null

# A rescheduled run leaves the day's deposits alone, the redo flag set or not.
log=$(job DEMO-S-2024-01 Rescheduled=1) || fail "a rescheduled run failed: $log"
grep -q 'Voiding' <<<"$log" && fail "a rescheduled run removed the day's deposits: $log"
[ "$before" = "$(state)" ] || fail "a rescheduled run changed the deposits"

# ------------------------------------------------------------------ the day's deposits again
# CASIT's payment is in an ACH file; CASDI's transfer was voided; FITW's check has a second
# deposit record, written after the first.
sql "INSERT INTO CAchTransfers (co, calendarId, achBatch, status, amount, entrydesc, identification, reference)
       SELECT co, calendarId, 'B1', 'sent', amount, 'TAXPAYMENT', code, CAST(Trans AS varchar(40)) FROM CMiscCheckHist
       WHERE checkType = 'Tax' AND code = 'CASIT'
     INSERT INTO CAchTransfers (co, calendarId, achBatch, status, amount, entrydesc, identification, reference)
       SELECT co, calendarId, 'B1', 'void', amount, 'TAXPAYMENT', code, CAST(Trans AS varchar(40)) FROM CMiscCheckHist
       WHERE checkType = 'Tax' AND code = 'CASDI'
     INSERT INTO CTaxDeposit (co, calendarId, Trans, tcode, name, amount, dueDate, checkDate, seq)
       SELECT co, calendarId, Trans, tcode, 'FITW second', 0, dueDate, checkDate, 99 FROM CTaxDeposit WHERE tcode = 'FITW'" >/dev/null
casit=$(sql "SELECT CAST(Trans AS varchar(40)) FROM CMiscCheckHist WHERE checkType = 'Tax' AND code = 'CASIT'")
log=$(job DEMO-S-2024-01) || fail "the run making the day's deposits again failed: $log"
grep -q "warning Cannot delete day's prior deposit for tax CASIT.$" <<<"$log" || fail "no first warning for CASIT: $log"
grep -q 'warning Deposit already sent via ACH$' <<<"$log" || fail "no second warning for CASIT: $log"
grep -q 'info    Voiding CASDI deposit.$' <<<"$log" || fail "CASDI, its transfer void, not voided: $log"
order=$(grep -o 'Deleting tax deposit record FITW.*' <<<"$log" | tr '\n' '|')
[ "$order" = "Deleting tax deposit record FITW second|Deleting tax deposit record FITW 01/18/2024|" ] ||
  fail "FITW's records not deleted last first: $order"
checks=$(sql "SELECT code, ISNULL(status, '-') FROM CMiscCheckHist WHERE checkType = 'Tax' ORDER BY code, status" | tr '\t' ' ' | tr '\n' ',')
[ "$checks" = "CASDI -,CASDI V,CASIT -,FITW -,FITW V," ] || fail "tax deposit checks after the redo: $checks"
kept=$(sql "SELECT COUNT(*) FROM CTaxDeposit WHERE tcode = 'CASIT' AND UPPER(Trans) = UPPER('$casit')")
[ "$kept" = 1 ] || fail "CASIT's deposit, sent by ACH, was not kept"
[ "$(sql "SELECT COUNT(*) FROM CTaxDeposit")" = 3 ] || fail "deposits after the redo: $(sql "SELECT tcode, name FROM CTaxDeposit")"
[ "$(sql "SELECT COUNT(*) FROM CTaxLiability WHERE depositId IS NOT NULL AND depositId NOT IN (SELECT CAST(guidfield AS varchar(40)) FROM CTaxDeposit)")" = 0 ] ||
  fail "liabilities marked with deleted deposits"
grep -q 'info    Reversing SBGL Deposit.$' <<<"$log" || fail "no reversal line: $log"
order=$(grep -o 'Restoring SBGL Liability (A/P) FITW.*\|Deleting tax deposit record FITW.*' <<<"$log" | tr '\n' '|')
[ "$order" = "Restoring SBGL Liability (A/P) FITW second|Deleting tax deposit record FITW second|Restoring SBGL Liability (A/P) FITW 01/18/2024|Deleting tax deposit record FITW 01/18/2024|" ] ||
  fail "FITW's liabilities not restored before each deletion, last first: $order"
# The voided checks' entries are reversed (their sums 0: FITW's check once, each of its two
# records once); the kept CASIT's stand; the new deposits have their own.
expected="CASDI|TaxDepChk|0.00|SB-TRUST|2
CASDI|TaxDepChk|27.29|SB-TRUST|1
CASDI|TaxDepLiab|0.00|SB-TRUST|2
CASDI|TaxDepLiab|27.29|SB-TRUST|1
CASIT|TaxDepChk|79.36|SB-TRUST|1
CASIT|TaxDepLiab|79.36|SB-TRUST|1
FITW|TaxDepChk|0.00|SB-TRUST|2
FITW|TaxDepChk|594.58|SB-TRUST|1
FITW|TaxDepLiab|0.00|SB-TRUST|3
FITW|TaxDepLiab|594.58|SB-TRUST|1"
got=$(ledger | awk -F'|' '{ printf "%s|%s|%.2f|%s|%s\n", $2, $1, $3 + 0, $4, $5 }')
[ "$got" = "$expected" ] || fail "the ledger entries after the redo:
$(diff <(echo "$expected") <(echo "$got"))"

# ------------------------------------------------------------------ a failure after the removal
# A liability of a tax the company has no record of fails the run after the removal voided the
# day's checks: the run's transaction takes the removal back.
before=$(state)
sql "INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, checkDate, liabilityDate, process, amount, seq)
       VALUES ('DEMO', 'DEMO-S-2024-01', 'XXTAX', 'L', '01/15/2024', '01/15/2024', 0, 10.00, 999)" >/dev/null
if log=$(job DEMO-S-2024-01); then fail "the step succeeded with a tax the company has no record of"; fi
grep -q 'info    Voiding FITW deposit.$' <<<"$log" || fail "the removal did not run before the failure: $log"
grep -q 'error   The company has no tax record for XXTAX' <<<"$log" || fail "no error line: $log"
grep -q 'result  failed (-1)' <<<"$log" || fail "the step did not end with Goodbye(-1): $log"
sql "DELETE FROM CTaxLiability WHERE tcode = 'XXTAX'" >/dev/null
[ "$before" = "$(state)" ] || fail "a failed run changed the prior deposits:
$(diff <(echo "$before") <(state))"

# ------------------------------------------------------------------ semi-weekly
# FITW deposited semi-weekly: the payroll of Monday 01/15/2024 (a bank holiday) falls in the
# Saturday to Tuesday period ending 01/16, due three banking days later, Friday 01/19/2024;
# CASDI follows the federal date.
sql "INSERT INTO STaxFrequencyDefinition (code, kind) VALUES ('SEMIWEEKLY', 5)
     UPDATE STaxDepositFrequency SET rule = 'SEMIWEEKLY', defaultCode = 'SEMIWEEKLY' WHERE tcode = 'FITW'" >/dev/null
log=$(job DEMO-S-2024-01) || fail "the semi-weekly run failed: $log"
made=$(sql "SELECT name FROM CTaxDeposit WHERE tcode IN ('FITW', 'CASDI') ORDER BY tcode" | tr '\n' ',')
[ "$made" = "CASDI 01/19/2024,FITW 01/19/2024," ] || fail "semi-weekly deposits: $made"

# ------------------------------------------------------------------ a state threshold
# California withholding not yet deposited, of two payrolls: 230.83 (01/26) and 71.68 (02/09),
# listed payroll by payroll with the other codes between them. Over 300.00 owed it is deposited
# now, by California's quarterly date (the last day of the month after the quarter); under it,
# it waits for the quarter. The threshold sees 302.51, all that is owed, not either payroll's share.
sql "INSERT INTO STaxDepositFrequency (tcode, frequencyCode, rule, defaultCode, threshold1, code1, alternateRule1)
       VALUES ('CASIT', 'T', 'CA-QUARTERLY', 'CA-QUARTERLY', 300, 'DAY', 'CA-QUARTERLY')
     UPDATE CTax SET depositFrequency = 'T' WHERE co = 'DEMO' AND tcode = 'CASIT'" >/dev/null
owed=$(sql "SELECT calendarId, amount FROM CTaxLiability WHERE tcode = 'CASIT' AND depositId IS NULL ORDER BY checkDate" |
  awk -F'\t' '{ printf "%s %.2f,", $1, $2 }')
expect "the California withholding outstanding" "$owed" "DEMO-B-2024-02 230.83,DEMO-B-2024-03 71.68,"
log=$(job DEMO-B-2024-03) || fail "the run over the state threshold failed: $log"
made=$(sql "SELECT d.name, d.amount, (SELECT COUNT(*) FROM CTaxLiability l WHERE l.depositId = d.guidfield)
            FROM CTaxDeposit d WHERE d.tcode = 'CASIT' AND d.calendarId = 'DEMO-B-2024-03'" |
  awk -F'\t' '{ printf "%s %.2f %s,", $1, $2, $3 }')
expect "the California deposit over the threshold" "$made" "CASIT 04/30/2024 302.51 2,"

finish "tax deposits"
