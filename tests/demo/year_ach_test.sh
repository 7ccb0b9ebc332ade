#!/usr/bin/env bash
# The bank files and the tax money of the demo's paid 2024 (the fixture demo_year, copied with
# use_demo_year; with "pg" the one on the PostgreSQL server, demo_year_pg):
#   - every ACH file of the year is accepted by the outside parser (achkit) and by the project's
#     own reader (demo_ach_check: records, routing check digits, the originating DFI, the file ID
#     modifier, traces, controls, batches effective on banking days, each prenote line of the
#     payroll's checks carried as its zero-dollar 23/33 entry), and its totals are its batch's
#     transfers;
#   - the year has prenotes and a payroll whose check date is a bank holiday (2024-01-15), none of
#     whose money moves on that day (the files' creation dates and the modifiers of a day with two
#     files: year_files_test.sh);
#   - each step of the chain after the calculation (check numbers, general ledger, billing, agency
#     checks, liabilities, deposits, transfers, ACH transactions, the ACH file) run a second time,
#     in the chain's order, for a payroll of mid-year and for the year's last: each deposit still
#     pays exactly the liabilities it marks, the liabilities of each tax are the checks' taxes,
#     nothing is deposited twice, and no file, transfer or trace number changes;
#   - with "pg", each file is the SQLite year's file of the same payroll (the fixture demo_year),
#     byte for byte, the header's creation date and time aside.
# Usage: year_ach_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_ach "$backend"
sql_separator='|'
use_demo_year $backend
scratch holidays prenotes

sql "SELECT CONVERT(varchar(10), holidayDate, 120) FROM SBankHoliday" >"$holidays"
outside_ok() {
  node "$src/tests/procpayroll/taxmoney/ach/validators/outside_check.mjs" "$build/ach-validators/node_modules" ach "$1"
}
file_totals() {  # the file's control totals in cents: debits|credits
  tr -d '\r' <"$1" | awk '/^9/ && substr($0, 2, 6) != "999999" { printf "%d|%d", substr($0, 32, 12), substr($0, 44, 12) }'
}

# ------------------------------------------------------------------------ every file of the year
expect "ACH files of the year" "$(sql "SELECT COUNT(*) FROM CAchTransfersFile")" 50
expect "prenote lines of the year" "$(sql "SELECT CASE WHEN COUNT(*) > 0 THEN 'some' ELSE 'none' END FROM EPayHist h
    JOIN EPayHistDetail d ON d.TRANS = h.TRANS WHERE h.co = 'DEMO' AND h.IsVoid = 0 AND d.det = 'D'
    AND d.detCode IN ('PPD23', 'PPD33')")" some
while IFS='|' read -r batch file; do
  [ -f "$file" ] || { fail "the ACH file of $batch is missing: $file"; continue; }
  outside_ok "$file" >"$out" || fail "achkit refuses the file of $batch: $(cat "$out")"
  sql "SELECT RIGHT(d.detCode, 2), d.dirDepTransit, d.account FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
       WHERE h.CALENDARID = '$batch' AND h.IsVoid = 0 AND d.det = 'D' AND d.detCode IN ('PPD23', 'PPD33')
         AND ISNULL(d.dirDepTransit, '') <> ''" | tr '|' ' ' >"$prenotes"
  "$build/bin/demo_ach_check" --holidays "$holidays" --prenotes "$prenotes" "$file" >"$out" ||
    fail "the project's reader refuses the file of $batch: $(cat "$out")"
  expect "ACH file totals of $batch" "$(file_totals "$file")" \
    "$(sql "SELECT CAST(ROUND(SUM(debitAmount) * 100, 0) AS int), CAST(ROUND(SUM(creditAmount) * 100, 0) AS int)
            FROM CAchTransfers WHERE achBatch = '$batch'")"
done < <(sql "SELECT achBatch, achFileName FROM CAchTransfersFile ORDER BY achBatch")

# 2024-01-15, the first semi-monthly payday, is Martin Luther King Jr. Day, a day the banks are
# closed: the money that funds its checks is drawn on the banking days before it, Thursday
# 2024-01-11 (the trust impound, two banking days ahead) and Friday 2024-01-12 (the invoice).
expect "batches of the holiday payroll, with their effective dates" \
  "$(tr -d '\r' <"$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = 'DEMO-S-2024-01'")" |
     awk '/^5/ { d = substr($0, 54, 10); sub(/ +$/, "", d); print d " " substr($0, 70, 6) }')" \
  "TRANSFER 240111
TRANSFER 240112"

# ------------------------------------------------------------------------ each money step twice
# What must not change when a step runs again: the files (name and bytes), the transfers and
# their trace numbers, the deposits.
state() {
  sql "SELECT achBatch, achFileName, published FROM CAchTransfersFile ORDER BY achBatch"
  sql "SELECT COUNT(*), SUM(creditAmount), SUM(debitAmount), COUNT(traceNumber) FROM CAchTransfers"
  sql "SELECT calendarId, tcode, CONVERT(varchar(10), dueDate, 120), amount FROM CTaxDeposit ORDER BY dueDate, tcode, calendarId"
  while IFS='|' read -r _ file _; do md5sum <"$file"; done < <(sql "SELECT achBatch, achFileName, 0 FROM CAchTransfersFile")
}
money_holds() {  # money_holds WHEN
  expect "$1: deposits less the liabilities they mark" \
    "$(sql "SELECT d.calendarId, d.tcode, d.amount - ISNULL((SELECT SUM(l.amount) FROM CTaxLiability l
              WHERE l.depositId = CONVERT(varchar(40), d.guidfield)), 0)
            FROM CTaxDeposit d WHERE d.co = 'DEMO' AND ROUND(d.amount - ISNULL((SELECT SUM(l.amount) FROM CTaxLiability l
              WHERE l.depositId = CONVERT(varchar(40), d.guidfield)), 0), 2) <> 0")" ""
  expect "$1: liabilities of each tax less the checks' taxes" \
    "$(sql "SELECT t.tcode, ISNULL(l.amount, 0) - t.amount FROM
              (SELECT d.detCode AS tcode, SUM(d.amount) AS amount FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
               WHERE h.co = 'DEMO' AND h.IsVoid = 0 AND d.det = 'T' AND YEAR(h.checkDate) = 2024 GROUP BY d.detCode) t
            LEFT JOIN (SELECT tcode, SUM(amount) AS amount FROM CTaxLiability WHERE co = 'DEMO' GROUP BY tcode) l
              ON l.tcode = t.tcode
            WHERE ROUND(ISNULL(l.amount, 0) - t.amount, 2) <> 0")" ""
  expect "$1: deposits of a payroll's liabilities that are not its own" \
    "$(sql "SELECT l.calendarId, l.tcode FROM CTaxLiability l JOIN CTaxDeposit d ON CONVERT(varchar(40), d.guidfield) = l.depositId
            JOIN CCalendar c ON c.calendarId = l.calendarId JOIN CCalendar p ON p.calendarId = d.calendarId
            WHERE p.checkDate < c.checkDate")" ""
}
money_holds "the year as paid"
before=$(state)
for calendar in DEMO-B-2024-13 DEMO-S-2024-24; do
  for step in AssignChkNbrs CalcGL GenBilling GenAgencyChks GenTaxLiab GenTaxDep GenTransfers GenAchTrans CreateAch; do
    extra=
    [ "$step" = CreateAch ] && extra=AchSetup=DEMO
    "$build/bin/vosk-job" --plain "VoskProcPayroll.$step" co=DEMO "CalendarId=$calendar" $extra >"$out" 2>&1 ||
      fail "$step of $calendar failed when run again: $(tail -5 "$out")"
    money_holds "$step of $calendar run again"
    expect "files, transfers and deposits after $step of $calendar ran again" "$(state)" "$before"
  done
done

# ------------------------------------------------------------------------ the same on both
# On the server, every NACHA file of the year is the SQLite year's file of the same payroll (the
# fixture demo_year, at the same place in its home), byte for byte but the file header's creation
# date and time (positions 24-33), which each run's clock writes at its own moment.
if [ "$backend" = pg ]; then
  lite=$build/test-home/demo_year
  [ -f "$lite/registry.txt" ] || setup_failed "the SQLite year is not built in $lite (the fixture demo_year)"
  undated() { awk '/^1/ { $0 = substr($0, 1, 23) "----------" substr($0, 34) } { print }' "$1"; }
  while IFS='|' read -r batch file; do
    other=$lite/${file#"$home"/}
    if [ ! -f "$other" ]; then
      fail "the SQLite year has no NACHA file of $batch at ${file#"$home"/}"
    elif ! cmp -s <(undated "$other") <(undated "$file"); then
      diff <(undated "$other") <(undated "$file") >&2
      fail "the NACHA file of $batch on PostgreSQL is not the SQLite year's"
    fi
  done < <(sql "SELECT achBatch, achFileName FROM CAchTransfersFile ORDER BY achBatch")
fi

finish "the demo year's bank files and tax money${backend:+ ($backend)}"
