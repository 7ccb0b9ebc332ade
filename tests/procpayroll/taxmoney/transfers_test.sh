#!/usr/bin/env bash
# The transfer step on the demo payroll (scripts/demo.sh), in a private runtime home:
#   - with transfer set-ups for net pay, direct deposits and taxes, the net-pay and direct-deposit
#     transfers of each payroll add up to the register's net pay and its tax transfers to its
#     liabilities, to the cent, and they are dated in banking days (15 January 2024 is a holiday);
#   - a second run leaves the same transfers once; a run failing while it records them leaves the
#     first run's as they were; a blocked payroll and the run type's override;
#   - third party sick pay checks and reversals of them left out, with their lines; a missing
#     set-up named in a warning; the social security deferral; tax checks and workers'
#     compensation;
#   - an employee's checks whose ids differ only by letter case and trailing blanks are one employee.
# Usage: transfers_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" taxmoney_transfers

job() {
  "$build/bin/vosk-job" --plain "VoskProcPayroll.$1" co=DEMO "CalendarId=$2" 2>&1
}

# The transfer checks of a payroll: kind, date, status, amount, accounts, method, one a line.
checks() {
  sql "SELECT code, CONVERT(varchar(10), checkDate, 120), status, amount, bankAccount, ISNULL(achAccountId, ''),
              ISNULL(paymentMethod, ''), achAmount, checkAmount
       FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = '$1' AND checkType = 'Transfer'
       ORDER BY code, checkDate, amount"
}

# The sum of a payroll's transfer checks of some kinds, to the cent.
moved() {
  sql "SELECT ISNULL(SUM(amount), 0) FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = '$1'
       AND checkType = 'Transfer' AND code IN ($2)" | awk '{ printf "%.2f", $1 }'
}

# The chain stops short of the money: this test runs the transfer step itself.
VOSK_DEMO_CHAIN=calculation run_demo "$out"

calendars="DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03"

# The chain's agency step paid the garnishment of DEMO-B-2024-02 by a check of its own while the
# payee's account prenotes (the prenote payment, kept for the section on it below); the agencies'
# own checks it wrote are left out here: the sections below write the ones they need.
sql "DELETE FROM CAgencyCheckLine
     DELETE FROM CMiscCheckHist WHERE co = 'DEMO' AND checkType = 'Agency' AND paidLine IS NULL" >/dev/null

# Net pay is drawn from the operating account into the payroll account (by check, on the check
# date moved back past a closed day), direct deposits go to the bureau's trust account by ACH one
# banking day before the check date, taxes two days before it.
sql "DELETE FROM CTransfer WHERE co = 'DEMO' AND kind IN ('Paychecks', 'DirDep')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Paychecks', '2015-04-01', 'DEMO-OPERATING', 'DEMO-PAYROLL', '+0', 'Check')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'DirDep', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-1', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Tax', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-2', 'ACH')
     UPDATE EPayHist SET accountId = NULL WHERE co = 'DEMO'" >/dev/null

# ------------------------------------------------------------------ no company, no entry
if log=$(job GenTransfers "DEMO-NONE' OR '1' = '1"); then fail "the step succeeded for an entry that does not exist"; fi
grep -q "title   Calendar ID = DEMO-NONE' OR '1' = '1$" <<<"$log" || fail "no title line naming the entry: $log"
grep -q 'error   Calendar entry not specified or not found$' <<<"$log" || fail "no line for a missing entry: $log"
grep -q 'result  failed (-1)' <<<"$log" || fail "a missing entry did not end with Goodbye(-1): $log"
if log=$("$build/bin/vosk-job" --plain VoskProcPayroll.GenTransfers co=NOSUCH CalendarId=DEMO-B-2024-02 2>&1); then
  fail "the step succeeded for a company that does not exist"
fi
grep -q 'error   Company number not specified or not found$' <<<"$log" || fail "no line for a missing company: $log"
[ "$(sql "SELECT COUNT(*) FROM CMiscCheckHist WHERE checkType = 'Transfer'")" = 0 ] || fail "transfer checks without a run"

# ------------------------------------------------------------------ net pay and taxes
for calendar in $calendars; do
  job GenTaxLiab "$calendar" >/dev/null || fail "the liability step failed on $calendar"
  log=$(job GenTransfers "$calendar") || fail "the transfer step failed on $calendar: $log"
  grep -q 'result  finished$' <<<"$log" || fail "the step did not finish on $calendar: $log"
  grep -q "Calendar ID = $calendar" <<<"$log" || fail "no title line with the calendar id: $log"
  net=$(sed -n "/^Payroll register of DEMO, $calendar:/,/^  net /p" "$out" | awk '/^  net / { gsub(",", ""); printf "%.2f", $2 }')
  [ -n "$net" ] || fail "no net pay in the register of $calendar"
  [ "$(moved "$calendar" "'Paychecks', 'DirDep'")" = "$net" ] ||
    fail "net pay and direct deposits of $calendar moved $(moved "$calendar" "'Paychecks', 'DirDep'"), the register's net pay is $net"
  # One query: the tax transfers less the liabilities (a credit the company keeps), exactly 0.
  differs=$(sql "SELECT SUM(a) FROM (
                   SELECT amount AS a FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = '$calendar'
                     AND checkType = 'Transfer' AND code = 'Tax'
                   UNION ALL
                   SELECT CASE WHEN tcode LIKE '%-CR' THEN amount ELSE -amount END FROM CTaxLiability
                     WHERE calendarId = '$calendar') x" | awk '{ printf "%.2f", $1 }')
  [ "$differs" = "0.00" ] || fail "the tax transfers of $calendar differ from its liabilities by $differs"
  [ "$(moved "$calendar" "'Tax'")" != "0.00" ] || fail "no tax moved for $calendar"
done

# 15 January 2024 is a bank holiday: "+0" goes back to Friday the 12th, "Due-2" counts from the
# 15th to the 11th. DEMO-B-2024-02 pays on Friday 26 January, DEMO-B-2024-03 on Friday 9 February
# with a direct deposit ("Due-1": Thursday the 8th); payrolls without deposits move none.
dates=$(sql "SELECT DISTINCT code, CONVERT(varchar(10), checkDate, 120), status, ISNULL(paymentMethod, '-') FROM CMiscCheckHist
             WHERE checkType = 'Transfer' AND code IN ('Paychecks', 'DirDep', 'Tax') ORDER BY 2, 1" | tr '\t' ' ')
expected="Tax 2024-01-11 Z ACH
Paychecks 2024-01-12 P -
Tax 2024-01-24 Z ACH
Paychecks 2024-01-26 P -
Tax 2024-02-07 Z ACH
DirDep 2024-02-08 Z ACH
Paychecks 2024-02-09 P -"
[ "$dates" = "$expected" ] || fail "transfer dates, status and method:
$(diff <(echo "$expected") <(echo "$dates"))"
# One check per kind and date: the paychecks merged into it.
counts=$(sql "SELECT COUNT(*) FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-02' AND checkType = 'Transfer'
              AND code IN ('Paychecks', 'Tax')")
[ "$counts" = 2 ] || fail "DEMO-B-2024-02 has $counts transfer checks, expected one per kind"
memo=$(sql "SELECT memo FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-02' AND checkType = 'Transfer' AND code = 'Tax'")
grep -q '^          \*\*\*\*\*\*\*\*\*\* Tax Transfer \*\*\*\*\*\*\*\*\*\*' <<<"$memo" || fail "memo banner: $memo"

# ------------------------------------------------------------------ a second run, a failed run
before=$(checks DEMO-B-2024-02)
log=$(job GenTransfers DEMO-B-2024-02) || fail "the second run failed: $log"
[ "$before" = "$(checks DEMO-B-2024-02)" ] || fail "a second run changed the transfers:
$(diff <(echo "$before") <(checks DEMO-B-2024-02))"

# One tax code gets a set-up of its own with another date, so the run writes two tax transfer
# checks; an index allowing one check per kind and account makes the second insert fail, and the
# run takes back everything, its deletion of the first run's checks too.
code=$(sql "SELECT TOP 1 tcode FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-02' AND amount <> 0 ORDER BY tcode")
sql "CREATE UNIQUE INDEX IX_OneTransfer ON CMiscCheckHist (calendarId, checkType, code, bankAccount)" >/dev/null ||
  fail "the index could not be made"
sql "INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Tax', '2015-04-01', '$code', 'DEMO-OPERATING', 'SB-TRUST', 'Due-3', 'ACH')" >/dev/null
if log=$(job GenTransfers DEMO-B-2024-02); then fail "the step succeeded though its checks could not be written"; fi
grep -q 'result  failed (-1)' <<<"$log" || fail "the failed run did not end with Goodbye(-1): $log"
grep -q 'error   Transfers not generated: ' <<<"$log" || fail "no error line for the failed run: $log"
[ "$before" = "$(checks DEMO-B-2024-02)" ] || fail "a failed run changed the transfers"
sql "DROP INDEX IX_OneTransfer ON CMiscCheckHist" >/dev/null
sql "DELETE FROM CTransfer WHERE co = 'DEMO' AND kind = 'Tax' AND qualifier = '$code'" >/dev/null

# ------------------------------------------------------------------ blocked transfers
sql "UPDATE CCalendar SET transfersBlocked = 1 WHERE calendarId = 'DEMO-B-2024-02'
     UPDATE CTransfer SET method = 'Check' WHERE co = 'DEMO' AND kind = 'Tax'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02)
grep -q 'info    Transfers are blocked for this payroll.$' <<<"$log" || fail "no blocked line: $log"
grep -q 'result  finished$' <<<"$log" || fail "a blocked run did not end with Goodbye(0): $log"
[ "$before" = "$(checks DEMO-B-2024-02)" ] || fail "a blocked run changed the transfers"
runType=$(sql "SELECT ISNULL(runType, 'Regular') FROM CCalendar WHERE calendarId = 'DEMO-B-2024-02'")
sql "UPDATE SPayrollRunType SET overridesBlocks = 1, transfersBlocked = 0 WHERE runType = '$runType'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02)
grep -q 'blocked' <<<"$log" && fail "the run type's override did not unblock the payroll: $log"
[ "$(sql "SELECT DISTINCT status FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-02' AND checkType = 'Transfer' AND code = 'Tax'")" = P ] ||
  fail "the unblocked run did not write the tax transfer by check"
sql "UPDATE CCalendar SET transfersBlocked = 2 WHERE calendarId = 'DEMO-B-2024-02'
     UPDATE SPayrollRunType SET overridesBlocks = 0 WHERE runType = '$runType'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02)
grep -q 'blocked' <<<"$log" && fail "a block flag of 2 blocked the payroll: $log"

# ------------------------------------------------------------------ third party sick pay
# Two checks of DEMO-B-2024-02: the first is third party sick pay marked "*3Pty" (it takes part
# itself), the second a reversal of it ("REV"), which is left out with its four lines.
first=$(sql "SELECT TOP 1 TRANS FROM EPayHist WHERE calendarId = 'DEMO-B-2024-02' ORDER BY id, TRANS")
second=$(sql "SELECT TOP 1 TRANS FROM EPayHist WHERE calendarId = 'DEMO-B-2024-02' AND TRANS <> '$first' ORDER BY id, TRANS")
secondId=$(sql "SELECT id FROM EPayHist WHERE TRANS = '$second'")
net2=$(sql "SELECT ISNULL(netCheck, 0) + ISNULL(dirDepAmount, 0) FROM EPayHist WHERE TRANS = '$second'")
net1=$(sql "SELECT ISNULL(netCheck, 0) + ISNULL(dirDepAmount, 0) FROM EPayHist WHERE TRANS = '$first'")
total=$(sed -n "/^Payroll register of DEMO, DEMO-B-2024-02:/,/^  net /p" "$out" | awk '/^  net / { gsub(",", ""); printf "%.2f", $2 }')
sql "UPDATE EPayHist SET checkAttributes = '*3Pty' WHERE TRANS = '$first'
     UPDATE EPayHist SET checkAttributes = 'REV', VOIDEDTRANS = '$first' WHERE TRANS = '$second'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02)
lines=$(grep -A3 'info    Researching Reversal' <<<"$log" | sed 's/^.* info    //')
expected="Researching Reversal
Original Check Type: *3Pty
Check being excluded from transfers for employee $secondId
Reason: Not included : Original Check is Third Party Sick Pay"
[ "$lines" = "$expected" ] || fail "the reversal's lines:
$(diff <(echo "$expected") <(echo "$lines"))"
want=$(awk -v t="$total" -v n="$net2" 'BEGIN { printf "%.2f", t - n }')
[ "$(moved DEMO-B-2024-02 "'Paychecks', 'DirDep'")" = "$want" ] ||
  fail "with the reversal left out $(moved DEMO-B-2024-02 "'Paychecks', 'DirDep'") was moved, expected $want"
# "3PTY" itself is left out in any letter case, and the reversal of an ordinary check takes part.
sql "UPDATE EPayHist SET checkAttributes = '3PTY' WHERE TRANS = '$first'
     UPDATE EPayHist SET checkAttributes = NULL, VOIDEDTRANS = NULL WHERE TRANS = '$second'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02)
grep -q 'info    Reason: Not included : Third Party Sick Pay$' <<<"$log" || fail "no third party line: $log"
want=$(awk -v t="$total" -v n="$net1" 'BEGIN { printf "%.2f", t - n }')
[ "$(moved DEMO-B-2024-02 "'Paychecks', 'DirDep'")" = "$want" ] ||
  fail "with the 3PTY check left out $(moved DEMO-B-2024-02 "'Paychecks', 'DirDep'") was moved, expected $want"
sql "UPDATE EPayHist SET checkAttributes = NULL WHERE TRANS = '$first'" >/dev/null

# ------------------------------------------------------------------ one employee, ids told apart by case
# The second check is moved to the first check's employee with the id written in small letters and
# a trailing blank: the database takes both for one employee, and so does the step (one item line,
# both checks under it), moving the same money.
firstId=$(sql "SELECT id FROM EPayHist WHERE TRANS = '$first'")
sql "UPDATE EPayHist SET id = LOWER('$firstId') + ' ' WHERE TRANS = '$second'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02) || fail "the step failed with an id told apart by case: $log"
employees=$(sql "SELECT COUNT(*) FROM (SELECT id FROM EPayHist WHERE calendarId = 'DEMO-B-2024-02' GROUP BY id) e")
[ "$(grep -c ' item    ' <<<"$log")" = "$employees" ] ||
  fail "$(grep -c ' item    ' <<<"$log") item lines for $employees employees: $log"
under=$(awk -v id="$firstId" '
  / item    / { s = $0; sub(/.*\(/, "", s); sub(/ *\)$/, "", s); on = tolower(s) == tolower(id) }
  on && / info    Trans = / { print $NF }' <<<"$log" | sort | tr '\n' ' ')
[ "$under" = "$(printf '%s\n' "$first" "$second" | sort | tr '\n' ' ')" ] ||
  fail "the employee's checks are not both under its one item line: $under"
[ "$(moved DEMO-B-2024-02 "'Paychecks', 'DirDep'")" = "$total" ] ||
  fail "with the id told apart by case $(moved DEMO-B-2024-02 "'Paychecks', 'DirDep'") was moved, expected $total"
sql "UPDATE EPayHist SET id = '$secondId' WHERE TRANS = '$second'" >/dev/null

# ------------------------------------------------------------------ a missing set-up
# Without a direct-deposit set-up the net pay still moves, and each deposit left unmoved is named.
sql "UPDATE CTransfer SET kind = 'DirDepOld' WHERE co = 'DEMO' AND kind = 'DirDep'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-03)
deposits=$(sql "SELECT COUNT(*) FROM EPayHist WHERE calendarId = 'DEMO-B-2024-03' AND ISNULL(dirDepAmount, 0) <> 0")
[ "$(grep -c 'warning No transfer set-up for DirDep: ' <<<"$log")" = "$deposits" ] ||
  fail "expected $deposits warnings for the direct deposits not moved: $log"
[ "$deposits" -gt 0 ] || fail "DEMO-B-2024-03 has no direct deposit"
[ "$(moved DEMO-B-2024-03 "'DirDep'")" = "0.00" ] || fail "direct deposits moved without a set-up"
[ "$(moved DEMO-B-2024-03 "'Paychecks'")" != "0.00" ] || fail "no net pay moved without a direct-deposit set-up"
sql "UPDATE CTransfer SET kind = 'DirDep' WHERE co = 'DEMO' AND kind = 'DirDepOld'" >/dev/null

# Without a tax set-up every tax left unmoved is named: one row failing does not end the others.
sql "UPDATE CTransfer SET kind = 'TaxOld' WHERE co = 'DEMO' AND kind = 'Tax'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-03)
taxes=$(sql "SELECT COUNT(*) FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-03' AND amount <> 0")
[ "$(grep -c 'warning No transfer set-up for Tax: ' <<<"$log")" = "$taxes" ] ||
  fail "expected $taxes warnings for the taxes not moved: $log"
sql "UPDATE CTransfer SET kind = 'Tax' WHERE co = 'DEMO' AND kind = 'TaxOld'" >/dev/null

# ------------------------------------------------------------------ deferral, tax checks, WC
# DEMO-B-2024-03's liabilities: SS-R 0, its deferred halves 75.00 each, SS 400.00, FUTA 30.00
# never deposited: only the 400.00 is moved. A tax check of 20.00 due on Friday 1 March 2024 moves
# two banking days before (Wednesday 28 February), and a workers' compensation premium of 12.34
# on the check date.
sql "DELETE FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-03'
     INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, liabilityDate, amount, seq) VALUES ('DEMO', 'DEMO-B-2024-03', 'SS-R', 'L', '2024-02-09', 0, 1)
     INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, liabilityDate, amount, seq) VALUES ('DEMO', 'DEMO-B-2024-03', 'SSCOVID21-R', 'L', '2024-02-09', 75, 2)
     INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, liabilityDate, amount, seq) VALUES ('DEMO', 'DEMO-B-2024-03', 'SSCOVID22-R', 'L', '2024-02-09', 75, 3)
     INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, liabilityDate, amount, seq) VALUES ('DEMO', 'DEMO-B-2024-03', 'SS', 'L', '2024-02-09', 400, 4)
     INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, liabilityDate, amount, seq) VALUES ('DEMO', 'DEMO-B-2024-03', 'FUTA', 'L', '2024-02-09', 30, 5)
     UPDATE CTax SET depositFrequency = 'Never' WHERE co = 'DEMO' AND tcode = 'FUTA'
     UPDATE CTransfer SET method = 'ACH' WHERE co = 'DEMO' AND kind = 'Tax'
     INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, checkDate, date2, amount) VALUES ('DEMO', 'DEMO-B-2024-03', 'CASDI', 'TaxCheck', '2024-02-09', '2024-03-01', 20.00)
     INSERT INTO EWorkComp (Trans, CO, calendarId, wcc, state, adjustedAmount) VALUES ('X', 'DEMO', 'DEMO-B-2024-03', '8810', 'CA', 12.34)
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'WC', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due', 'ACH')" >/dev/null
log=$(job GenTransfers DEMO-B-2024-03) || fail "the step failed with the deferral: $log"
taxes=$(sql "SELECT code, CONVERT(varchar(10), checkDate, 120), amount FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-03'
             AND checkType = 'Transfer' AND code IN ('Tax', 'WC') ORDER BY code, checkDate" | awk -F'\t' '{ printf "%s %s %.2f\n", $1, $2, $3 }')
expected="Tax 2024-02-07 400.00
Tax 2024-02-28 20.00
WC 2024-02-09 12.34"
[ "$taxes" = "$expected" ] || fail "deferral, tax check and workers' compensation transfers:
$(diff <(echo "$expected") <(echo "$taxes"))"

# ------------------------------------------------------------------ a garnishment in prenote
# Linh's garnishment of 100.00 in DEMO-B-2024-02 is withheld while the payee's account prenotes
# (its line's account PPD23_CASDU, the deposit line 0.00), and the agency step paid it by a
# prenote payment check. The transfers move it once: the check's money, not the withheld line as
# well, whatever pass would otherwise draw the line. CASDU's money goes to the trust account of
# its own set-up, every other agency's to the payroll account.
prenote=$(sql "SELECT m.amount, d.detCode, d.account FROM CMiscCheckHist m JOIN EPayHistDetail d ON d.GUIDFIELD = m.paidLine
               WHERE m.co = 'DEMO' AND m.calendarId = 'DEMO-B-2024-02' AND m.checkType = 'Agency'" |
  awk -F'\t' '{ printf "%.2f %s %s", $1, $2, $3 }')
[ "$prenote" = "100.00 GARN PPD23_CASDU" ] || fail "the chain's agency step made no prenote payment of the garnishment: [$prenote]"
sql "DELETE FROM CTransfer WHERE co = 'DEMO' AND kind IN ('Agency', 'DirDep-Ded')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Agency', '2015-04-01', 'DEMO-OPERATING', 'DEMO-PAYROLL', '', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Agency', '2015-04-01', 'CASDU', 'DEMO-OPERATING', 'SB-TRUST', '', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'DirDep-Ded', '2015-04-01', 'CASDU', 'DEMO-OPERATING', 'SB-TRUST', '', 'ACH')" >/dev/null
for run in first second; do
  log=$(job GenTransfers DEMO-B-2024-02) || fail "the $run transfer run with the prenote payment failed: $log"
  garnishment=$(sql "SELECT ISNULL(SUM(amount), 0) FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = 'DEMO-B-2024-02'
                     AND checkType = 'Transfer' AND achAccountId = 'SB-TRUST' AND code IN ('Agency', 'DirDep-Ded')" |
    awk '{ printf "%.2f", $1 }')
  [ "$garnishment" = "100.00" ] || fail "$run run: the garnishment in prenote drew $garnishment for CASDU, not 100.00 once"
done
# A void prenote payment pays nothing: the withheld line is drawn instead, still once.
prenote_status=$(sql "SELECT status FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = 'DEMO-B-2024-02' AND paidLine IS NOT NULL")
sql "UPDATE CMiscCheckHist SET status = 'V' WHERE co = 'DEMO' AND calendarId = 'DEMO-B-2024-02' AND paidLine IS NOT NULL" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02) || fail "the transfer run with a void prenote payment failed: $log"
[ "$(moved DEMO-B-2024-02 "'Agency', 'DirDep-Ded'")" = "$(sql "SELECT SUM(d.amount) FROM EPayHist h
    JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
    WHERE h.CALENDARID = 'DEMO-B-2024-02' AND d.det = 'D' AND ISNULL(d.agency, '') <> ''" | awk '{ printf "%.2f", $1 }')" ] ||
  fail "with a void prenote payment the agencies' money is not the withheld lines once: $(moved DEMO-B-2024-02 "'Agency', 'DirDep-Ded'")"
sql "UPDATE CMiscCheckHist SET status = '$prenote_status' WHERE co = 'DEMO' AND calendarId = 'DEMO-B-2024-02'
     AND paidLine IS NOT NULL" >/dev/null

# ------------------------------------------------------------------ agencies and billing
# Everything DEMO-B-2024-02 moves out of the operating account: the register's net pay, the
# liabilities (FUTA, never deposited since above, left out), the deductions withheld for agencies
# and the bureau's invoice, to the cent.
sql "DELETE FROM CTransfer WHERE co = 'DEMO' AND kind = 'Agency'
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Agency', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'DirDep-Ded', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-1', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Billing', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '+1', 'ACH')" >/dev/null
log=$(job GenTransfers DEMO-B-2024-02) || fail "the step failed with agencies and billing: $log"
outgoing=$(sql "SELECT SUM(amount) FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-02' AND checkType = 'Transfer'
                AND bankAccount = 'DEMO-OPERATING'" | awk '{ printf "%.2f", $1 }')
owed=$(sql "SELECT SUM(a) FROM (
              SELECT CASE WHEN tcode LIKE '%-CR' THEN -amount ELSE amount END AS a FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-02'
                AND tcode NOT IN (SELECT tcode FROM CTax WHERE co = 'DEMO' AND depositFrequency = 'Never')
              UNION ALL
              SELECT d.amount FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
                WHERE h.CALENDARID = 'DEMO-B-2024-02' AND d.det = 'D' AND ISNULL(d.agency, '') <> ''
              UNION ALL
              SELECT amount FROM SInvoices WHERE calendarId = 'DEMO-B-2024-02') x" | awk -v n="$total" '{ printf "%.2f", $1 + n }')
[ "$outgoing" = "$owed" ] || fail "DEMO-B-2024-02 moved $outgoing out of the operating account; net pay, taxes, agencies and the invoice are $owed"
billing=$(sql "SELECT CONVERT(varchar(10), checkDate, 120), amount, note FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-02'
               AND checkType = 'Transfer' AND code = 'Billing'" | awk -F'\t' '{ printf "%s %.2f %s", $1, $2, $3 }')
[ "$billing" = "2024-01-29 63.50 Invoice 2" ] || fail "the billing transfer: $billing"

# An agency paid from its own checks (the AGENCYCHECK override, any letter case) gets those
# checks moved instead of its withheld deductions: never both, never neither, whatever the set-up
# found with a withheld line's own keys says. PLANADM withholds 215.00 on cost centre 100 and
# wrote a check of 200.00; CASDU's 100.00 and UWAY's 5.00 move as withheld.
sql "UPDATE EPayHistDetail SET cc1 = '100' WHERE agency = 'PLANADM'
     INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, checkDate, amount)
       VALUES ('DEMO', 'DEMO-B-2024-02', 'PLANADM', 'Agency', '2024-01-26', 200.00)" >/dev/null
for agencyOnly in 0 1; do
  for rowKeys in 0 1; do
    sql "DELETE FROM CTransfer WHERE co = 'DEMO' AND kind = 'Agency' AND qualifier = 'PLANADM'
         INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId, destinationAccountId, dateRule, method,
                                overrideFlag, overrideMethod)
           VALUES ('DEMO', 'Agency', '2015-04-01', 'PLANADM', 'DEMO-OPERATING', 'SB-TRUST', '', 'ACH', $agencyOnly, 'agencycheck')
         INSERT INTO CTransfer (co, kind, startDate, cc1, qualifier, accountId, destinationAccountId, dateRule, method,
                                overrideFlag, overrideMethod)
           VALUES ('DEMO', 'Agency', '2015-04-01', '100', 'PLANADM', 'DEMO-OPERATING', 'SB-TRUST', '', 'ACH', $rowKeys, 'AgencyCheck')" >/dev/null
    log=$(job GenTransfers DEMO-B-2024-02) || fail "the step failed with the override $agencyOnly/$rowKeys: $log"
    want=$([ "$agencyOnly" = 1 ] && echo 305.00 || echo 320.00)
    [ "$(moved DEMO-B-2024-02 "'Agency'")" = "$want" ] ||
      fail "override $agencyOnly (agency) / $rowKeys (line keys): agencies moved $(moved DEMO-B-2024-02 "'Agency'"), expected $want"
    # Each agency liability moved into the bureau's trust account reaches its ledger once: the
    # entries by agency are the money moved for it, the withheld lines or the checks, not both.
    posted=$(sql "SELECT name, SUM(amount) FROM SBGLEntry WHERE entryType = 'Trust' AND calendarId = 'DEMO-B-2024-02'
                  AND name <> '' GROUP BY name ORDER BY name" | awk -F'\t' '{ printf "%s %.2f,", $1, $2 }')
    withheld=$(sql "SELECT d.agency, SUM(d.amount) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS)
                    WHERE h.CALENDARID = 'DEMO-B-2024-02' AND d.det = 'D' AND ISNULL(d.agency, '') <> ''
                    GROUP BY d.agency ORDER BY d.agency" |
      awk -F'\t' -v checks="$agencyOnly" '{ if ($1 == "PLANADM" && checks == 1) $2 = 200; printf "%s %.2f,", $1, $2 }')
    [ "$posted" = "$withheld" ] ||
      fail "override $agencyOnly/$rowKeys: agency liabilities in the ledger [$posted], moved [$withheld]"
  done
done

# ------------------------------------------------------------------ receivables and the payee
# Taxes and workers' compensation moved into the bureau's trust account are owed to the bureau:
# one entry per transfer, on the transfer's own date, made once however often the step runs. Net
# pay goes into the company's own payroll account: no entry.
receivables() {
  sql "SELECT g.entryType, CONVERT(varchar(10), g.checkDate, 120), g.amount, g.accountId FROM SBGLEntry g
       WHERE g.calendarId = '$1' AND (g.entryType IN ('TaxAR', 'WCAR') OR (g.entryType = 'Trust' AND g.name = ''))
       ORDER BY 1, 2, 3" | awk -F'\t' '{ printf "%s %s %.2f %s\n", $1, $2, $3, $4 }'
}
log=$(job GenTransfers DEMO-B-2024-03) || fail "the step failed for the receivables: $log"
job GenTransfers DEMO-B-2024-03 >/dev/null || fail "the second run for the receivables failed"
expected="TaxAR 2024-02-07 400.00 SB-TRUST
TaxAR 2024-02-28 20.00 SB-TRUST
WCAR 2024-02-09 12.34 SB-TRUST"
[ "$(receivables DEMO-B-2024-03)" = "$expected" ] || fail "the receivables of DEMO-B-2024-03:
$(diff <(echo "$expected") <(receivables DEMO-B-2024-03))"
# The direct deposits moved into the trust account: one entry each, their amount and date.
deposited=$(sql "SELECT CONVERT(varchar(10), checkDate, 120), amount FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-03'
                 AND checkType = 'Transfer' AND code IN ('DirDep', 'DirDep-Ded') ORDER BY 1, 2" | awk -F'\t' '{ printf "%s %.2f\n", $1, $2 }')
dirdep_ar=$(sql "SELECT CONVERT(varchar(10), checkDate, 120), amount FROM SBGLEntry WHERE calendarId = 'DEMO-B-2024-03'
                 AND entryType = 'DirDepAR' ORDER BY 1, 2" | awk -F'\t' '{ printf "%s %.2f\n", $1, $2 }')
[ -n "$deposited" ] && [ "$dirdep_ar" = "$deposited" ] || fail "direct-deposit receivables [$dirdep_ar], transfers [$deposited]"

# Without a bureau entry for the company every transfer check is payable to the company, each
# with the warning; with one, to the bureau at its address and without a warning.
checks_made=$(sql "SELECT COUNT(*) FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-03' AND checkType = 'Transfer'")
[ "$(grep -c 'warning No Service Bureau Entry found... Transfer checks made payable to CLIENT!$' <<<"$log")" = "$checks_made" ] ||
  fail "expected $checks_made warnings for checks payable to the company: $log"
company=$(sql "SELECT name FROM Company WHERE co = 'DEMO'")
[ "$(sql "SELECT DISTINCT name FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-03' AND checkType = 'Transfer'")" = "$company" ] ||
  fail "transfer checks without a bureau entry are not payable to $company"
sql "INSERT INTO SServiceBureau (sbCode, name, address1, address2, city, state, zip)
       VALUES ('HPS', 'Harbor Payroll Services', '1 Wharf Road', 'Suite 4', 'Monterey', 'CA', '93940')
     UPDATE Company SET sbCode = 'HPS' WHERE co = 'DEMO'" >/dev/null
log=$(job GenTransfers DEMO-B-2024-03) || fail "the step failed with a bureau entry: $log"
grep -q 'No Service Bureau Entry' <<<"$log" && fail "a warning though the company has a bureau entry: $log"
payees=$(sql "SELECT DISTINCT name, line1, line2, payeeCity, payeeState, payeeZip FROM CMiscCheckHist
              WHERE calendarId = 'DEMO-B-2024-03' AND checkType = 'Transfer'" | tr '\t' '|')
[ "$payees" = "Harbor Payroll Services|1 Wharf Road|Suite 4|Monterey|CA|93940" ] || fail "the bureau as payee: $payees"
memo=$(sql "SELECT memo FROM CMiscCheckHist WHERE calendarId = 'DEMO-B-2024-03' AND checkType = 'Transfer' AND code = 'WC'")
want=$(printf '          ********** WC Transfer **********\r\n\r\n          Payable To: Harbor Payroll Services\r\n\r\n          Transfer Amount%14s%12s\r\n' '' 12.34)
[ "$memo" = "$want" ] || fail "the memo of the WC transfer check: [$memo]"

# ------------------------------------------------------------------ transfer checks by method
# The workers' compensation premium of DEMO-B-2024-03 (12.34) under each method and pair of
# accounts: method, from, to, then the check (status, ACH and check amounts, ACH account, method;
# "-" for none) and the number of receivable entries. Only the exact "ACH" is sent by ACH, only
# the exact "None" or one account on both sides makes no check; the receivable is posted anyway.
while read -r method from to want entries; do
  sql "UPDATE CTransfer SET method = '$method', accountId = '$from', destinationAccountId = '$to'
       WHERE co = 'DEMO' AND kind = 'WC'" >/dev/null
  job GenTransfers DEMO-B-2024-03 >/dev/null || fail "the step failed with method $method from $from to $to"
  got=$(sql "SELECT status, achAmount, checkAmount, ISNULL(achAccountId, ''), ISNULL(paymentMethod, '') FROM CMiscCheckHist
             WHERE calendarId = 'DEMO-B-2024-03' AND checkType = 'Transfer' AND code = 'WC'" |
        awk -F'\t' '{ printf "%s|%.2f|%.2f|%s|%s", $1, $2, $3, $4, $5 }')
  [ -n "$got" ] || got=-
  [ "$got" = "$want" ] || fail "method $method from $from to $to: check [$got], want [$want]"
  posted=$(sql "SELECT COUNT(*) FROM SBGLEntry WHERE calendarId = 'DEMO-B-2024-03' AND entryType = 'WCAR'")
  [ "$posted" = "$entries" ] || fail "method $method from $from to $to: $posted receivable entries, want $entries"
done <<'CASES'
ACH DEMO-OPERATING SB-TRUST Z|12.34|0.00|SB-TRUST|ACH 1
ach DEMO-OPERATING SB-TRUST P|0.00|12.34|| 1
Check DEMO-OPERATING SB-TRUST P|0.00|12.34|| 1
None DEMO-OPERATING SB-TRUST - 1
none DEMO-OPERATING SB-TRUST P|0.00|12.34|| 1
ACH SB-TRUST SB-TRUST - 1
ACH SB-TRUST DEMO-OPERATING Z|12.34|0.00|DEMO-OPERATING|ACH 0
CASES

finish "transfers"
