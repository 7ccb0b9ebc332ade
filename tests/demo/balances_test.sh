#!/usr/bin/env bash
# The main command's payroll day (scripts/demo.sh), in a private runtime home:
#   - the money of each payroll balances, each rule one query, to the cent: net pay + employee
#     taxes + deductions = gross; the liabilities = employee + employer taxes; the money drawn
#     from the bakery's account = net pay + liabilities + agency payments + invoice; the ACH file's
#     totals = the ACH transfers of its batch; every accrual balance = the sum of its history;
#   - each payroll's NACHA file is accepted by the outside ACH parser;
#   - every job of every run completed, and the workers are gone when the command ends;
#   - a second run prints the same (its queries through VOSK_DSN naming the same database);
#   - a run killed (SIGKILL, the command and its workers' session left behind) during the second
#     payroll, then run again, prints what an undisturbed run prints.
# Usage: balances_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
sql_separator='|'
source "$src/tests/lib/home.sh" demo_balances
unset VOSK_DEMO_CHAIN VOSK_DSN
first=$home/first.out
again=$home/again.out
killed=$home/killed.out
pid=
on_exit() { [ -z "$pid" ] || kill -9 -- "-$pid" 2>/dev/null; }

payrolls="'DEMO-S-2024-01', 'DEMO-B-2024-02', 'DEMO-B-2024-03'"

run_demo "$first" "$home/first.err"

# ------------------------------------------------------------------------ the chain's jobs
expect "jobs that did not complete" "$(sql "SELECT jobClass, state, resultText FROM SJob WHERE state <> 'complete'")" ""
expect "payroll runs" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'PayrollProcess'")" 3
expect "batch calculations" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatch'")" 3
# Nothing after the calculation started before the batches it waits for completed.
expect "steps started before the calculation completed" \
  "$(sql "SELECT n.jobClass FROM SJob n JOIN SJob b ON b.topCreator = n.topCreator AND b.jobClass = 'ProcessBatch'
          WHERE n.jobClass = 'PostCalc' AND n.startTime < b.completeTime")" ""
expect "payrolls not processed" "$(sql "SELECT calendarId, status FROM CCalendar WHERE calendarId IN ($payrolls)
                                         AND status <> 'Processed'")" ""
[ -e "$home/demo-workers.pid" ] && fail "the workers' pid file was left behind"

# ------------------------------------------------------------------------ the money balances
# Each query answers the payrolls that do not balance, with the difference: nothing when all do.
checks="h.co = 'DEMO' AND h.IsVoid = 0 AND h.CALENDARID IN ($payrolls)"
employee_tax="d.det = 'T' AND EXISTS (SELECT 1 FROM CTax t WHERE t.co = h.co AND t.tcode = d.detCode AND t.employeeTax = 1)"
deposit="d.det = 'D' AND ISNULL(d.dirDepTransit, '') <> ''"

# Net pay + employee taxes + deductions = gross (the earnings), per payroll.
expect "net pay + employee taxes + deductions - gross" \
  "$(sql "SELECT h.CALENDARID, SUM(h.net + ISNULL(x.taxes, 0) + ISNULL(x.deductions, 0) - ISNULL(x.gross, 0))
          FROM EPayHist h LEFT JOIN (
            SELECT d.TRANS, SUM(CASE WHEN d.det = 'E' THEN d.amount ELSE 0 END) AS gross,
                   SUM(CASE WHEN $employee_tax THEN d.amount ELSE 0 END) AS taxes,
                   SUM(CASE WHEN d.det = 'D' AND NOT ($deposit) THEN d.amount ELSE 0 END) AS deductions
            FROM EPayHistDetail d JOIN EPayHist h ON d.TRANS = CAST(h.TRANS AS varchar(40)) GROUP BY d.TRANS
          ) x ON x.TRANS = CAST(h.TRANS AS varchar(40))
          WHERE $checks GROUP BY h.CALENDARID
          HAVING ROUND(SUM(h.net + ISNULL(x.taxes, 0) + ISNULL(x.deductions, 0) - ISNULL(x.gross, 0)), 2) <> 0")" ""

# The liabilities = the employee and employer taxes of the checks, per payroll.
expect "liabilities - employee and employer taxes" \
  "$(sql "SELECT c.calendarId, ISNULL(l.amount, 0) - ISNULL(t.amount, 0)
          FROM CCalendar c
          LEFT JOIN (SELECT calendarId, SUM(amount) AS amount FROM CTaxLiability GROUP BY calendarId) l
            ON l.calendarId = c.calendarId
          LEFT JOIN (SELECT h.CALENDARID AS calendarId, SUM(d.amount) AS amount FROM EPayHist h
                     JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
                     WHERE $checks AND d.det = 'T' GROUP BY h.CALENDARID) t ON t.calendarId = c.calendarId
          WHERE c.calendarId IN ($payrolls) AND ROUND(ISNULL(l.amount, 0) - ISNULL(t.amount, 0), 2) <> 0")" ""

# Money drawn from the bakery's operating account = net pay + liabilities + agency payments + the
# invoice, per payroll. What leaves the account: the paychecks drawn on it (net pay less what is
# deposited to the employee's own accounts) and the transfers from it (direct deposits, taxes,
# agencies, the invoice). Agency payments: the deductions the payroll owes to agencies.
own_deposit="$deposit AND ISNULL(d.agency, '') = ''"
expect "money drawn - (net pay + liabilities + agency payments + invoice)" \
  "$(sql "SELECT c.calendarId, ISNULL(m.amount, 0) + ISNULL(k.amount, 0) - ISNULL(n.amount, 0) - ISNULL(l.amount, 0)
                 - ISNULL(a.amount, 0) - ISNULL(i.amount, 0)
          FROM CCalendar c
          LEFT JOIN (SELECT calendarId, SUM(amount) AS amount FROM CMiscCheckHist
                     WHERE co = 'DEMO' AND checkType = 'Transfer' AND bankAccount = 'DEMO-OPERATING'
                     GROUP BY calendarId) m ON m.calendarId = c.calendarId
          LEFT JOIN (SELECT h.CALENDARID AS calendarId, SUM(h.net - ISNULL((SELECT SUM(d.amount) FROM EPayHistDetail d
                       WHERE d.TRANS = CAST(h.TRANS AS varchar(40)) AND $own_deposit), 0)) AS amount
                     FROM EPayHist h WHERE $checks AND h.accountId = 'DEMO-OPERATING'
                     GROUP BY h.CALENDARID) k ON k.calendarId = c.calendarId
          LEFT JOIN (SELECT h.CALENDARID AS calendarId, SUM(h.net) AS amount FROM EPayHist h WHERE $checks
                     GROUP BY h.CALENDARID) n ON n.calendarId = c.calendarId
          LEFT JOIN (SELECT calendarId, SUM(amount) AS amount FROM CTaxLiability GROUP BY calendarId) l
            ON l.calendarId = c.calendarId
          LEFT JOIN (SELECT h.CALENDARID AS calendarId, SUM(d.amount) AS amount FROM EPayHist h
                     JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
                     WHERE $checks AND d.det = 'D' AND ISNULL(d.dirDepTransit, '') = '' AND ISNULL(d.agency, '') <> ''
                     GROUP BY h.CALENDARID) a ON a.calendarId = c.calendarId
          LEFT JOIN (SELECT calendarId, SUM(amount) AS amount FROM SInvoices WHERE co = 'DEMO' GROUP BY calendarId) i
            ON i.calendarId = c.calendarId
          WHERE c.calendarId IN ($payrolls)
            AND ROUND(ISNULL(m.amount, 0) + ISNULL(k.amount, 0) - ISNULL(n.amount, 0) - ISNULL(l.amount, 0)
                      - ISNULL(a.amount, 0) - ISNULL(i.amount, 0), 2) <> 0")" ""

# The tax deposits, on the federal semi-weekly schedule: each payroll's federal taxes (income tax
# withheld, both shares of social security and Medicare) in one deposit, due the Friday after a
# Monday payday and the Wednesday after a Friday one: 215.02 + 2 x 153.81 + 2 x 35.97 = 594.58;
# 630.75 + 2 x 383.87 + 2 x 89.78 = 1,578.05; 292.95 + 2 x 278.32 + 2 x 65.09 = 979.77. California's
# income tax and disability wait while what is owed of them stays at 500.00 or less; the third
# payroll brings it over, and all of it is deposited on that payroll's federal date:
# (79.36 + 27.29) + (230.83 + 68.10) + (71.68 + 49.37) = 526.63.
expect "tax deposits" \
  "$(sql "SELECT calendarId, tcode, CONVERT(varchar(10), dueDate, 120), amount FROM CTaxDeposit WHERE co = 'DEMO'
          ORDER BY dueDate" | awk -F'|' '{ printf "%s %s %s %.2f\n", $1, $2, $3, $4 }')" \
  "DEMO-S-2024-01 FITW 2024-01-19 594.58
DEMO-B-2024-02 FITW 2024-01-31 1578.05
DEMO-B-2024-03 FITW 2024-02-14 979.77
DEMO-B-2024-03 CASIT 2024-02-14 526.63"
# Each deposit = the liabilities it marks.
expect "deposits - their liabilities" \
  "$(sql "SELECT d.name, d.amount - (SELECT SUM(l.amount) FROM CTaxLiability l WHERE l.depositId = CONVERT(varchar(40), d.guidfield))
          FROM CTaxDeposit d WHERE d.co = 'DEMO' AND ROUND(d.amount - (SELECT SUM(l.amount) FROM CTaxLiability l
          WHERE l.depositId = CONVERT(varchar(40), d.guidfield)), 2) <> 0")" ""
grep -Eq "^    FIT +630\.75   deposit 2024-01-31$" "$first" || fail "the demo does not print the federal deposit's due date"

# Every accrual balance = the sum of its history (a rollover line is not a change of the balance).
expect "accrual balances - their history" \
  "$(sql "SELECT a.ID, a.bcode, a.availableHours - (SELECT ISNULL(SUM(h.hours), 0) FROM EAccrHist h
            WHERE h.co = a.co AND h.id = a.ID AND h.bcode = a.bcode AND h.TransType <> '2R')
          FROM EAccr a WHERE a.co = 'DEMO' AND ABS(a.availableHours - (SELECT ISNULL(SUM(h.hours), 0) FROM EAccrHist h
            WHERE h.co = a.co AND h.id = a.ID AND h.bcode = a.bcode AND h.TransType <> '2R')) > 0.000001")" ""

# ------------------------------------------------------------------------ the ACH files
outside_ok() {
  node "$src/tests/procpayroll/taxmoney/ach/validators/outside_check.mjs" "$build/ach-validators/node_modules" ach "$1"
}
# The file's control totals, in cents: debits|credits.
file_totals() {
  tr -d '\r' <"$1" | awk '/^9/ && substr($0, 2, 6) != "999999" { printf "%d|%d", substr($0, 32, 12), substr($0, 44, 12) }'
}
files=0
while IFS='|' read -r batch file; do
  [ -n "$batch" ] || continue
  files=$((files + 1))
  if [ ! -f "$file" ]; then
    fail "the ACH file of $batch is missing: $file"
    continue
  fi
  outside_ok "$file" || fail "the outside ACH parser refuses the file of $batch: $file"
  # The file's totals = the ACH transfers of its batch, to the cent.
  expect "ACH file totals of $batch" "$(file_totals "$file")" \
    "$(sql "SELECT CAST(ROUND(SUM(debitAmount) * 100, 0) AS int), CAST(ROUND(SUM(creditAmount) * 100, 0) AS int)
            FROM CAchTransfers WHERE achBatch = '$batch'")"
  grep -qF "ACH file of DEMO, $batch: $file" "$first" || fail "the output does not say where the file of $batch is"
done < <(sql "SELECT achBatch, achFileName FROM CAchTransfersFile ORDER BY achBatch")
[ "$files" -gt 0 ] || fail "no ACH file was written"
# The tax deposits' payments, which have no receiving account, stay out of the files.
expect "ACH transfers of the payrolls outside a file" \
  "$(sql "SELECT calendarId, entrydesc, amount FROM CAchTransfers WHERE traceNumber IS NULL
          AND NOT (entrydesc = 'TAXPAYMENT' AND ISNULL(transit, '') = '')")" ""

# ------------------------------------------------------------------------ what it prints
for pattern in "^Tax liabilities of DEMO, DEMO-B-2024-03" "^Transfers of DEMO, DEMO-B-2024-03:" \
    "^ACH file of DEMO, DEMO-B-2024-03: " "^    batch 200 HARBOR LIGHT BAK DIRDEP" "^Invoice 3 of DEMO, DEMO-B-2024-03" \
    "^    accrual VAC   accrued" "^Year-to-date totals of DEMO as of 2024-02-09:"; do
  grep -q -- "$pattern" "$first" || fail "no line matching '$pattern'"
done
# The last payroll's ACH summary comes before the year-to-date totals, which end the day.
ach_line=$(grep -n "^ACH file of DEMO, DEMO-B-2024-03" "$first" | cut -d: -f1)
ytd_line=$(grep -n "^Year-to-date totals" "$first" | cut -d: -f1)
[ -n "$ach_line" ] && [ -n "$ytd_line" ] && [ "$ach_line" -lt "$ytd_line" ] || fail "the ACH summary does not precede the totals"

# ------------------------------------------------------------------------ a second run
# It names the home's database through VOSK_DSN, as a connection text: the same day is printed.
VOSK_DSN="Driver=SQLite;Database=$home/vosk.db" bash "$src/scripts/demo.sh" >"$again" 2>"$home/again.err" ||
  fail "the second run exited with an error"
diff "$first" "$again" >&2 || fail "a second run printed something else"

# ------------------------------------------------------------- killed during the second payroll
setsid bash "$src/scripts/demo.sh" >"$killed" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  grep -q "^== the job workers run the chain of DEMO-B-2024-02" "$killed" && break
  sleep 0.1
done
grep -q "^== the job workers run the chain of DEMO-B-2024-02" "$killed" || fail "the run never reached the second payroll"
kill -9 -- "-$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
grep -q "^Year-to-date totals" "$killed" && fail "the run ended before it was killed"
# Its workers run on in a session of their own, on the payroll the command left half done.
left=$(cat "$home/demo-workers.pid" 2>/dev/null)
[ -n "$left" ] && kill -0 "$left" 2>/dev/null || fail "the killed run's workers were not found running"
bash "$src/scripts/demo.sh" >"$again" 2>"$home/again.err" || fail "the run after the kill exited with an error"
diff "$first" "$again" >&2 || fail "the run after the kill printed something else than an undisturbed run"
expect "jobs after the kill that did not complete" "$(sql "SELECT jobClass, state FROM SJob WHERE state <> 'complete'")" ""
[ -n "$left" ] && kill -0 "$left" 2>/dev/null && fail "the killed run's workers were not stopped by the next run"
[ -e "$home/demo-workers.pid" ] && fail "the workers' pid file was left behind"

finish "demo balances"
