#!/usr/bin/env bash
# The demo's California e-file for the first quarter of 2024, on a copy of the demo's year (the
# fixture demo_year): the e-file job of task code "CAEF" (the demo's specification) writes a wage
# listing with one line per employee whose SUI wages are the employee's California unemployment
# wages of the quarter as his paychecks recorded them, a trailer with their count and total, the
# transmittal text and the employer's summary in its batch folder, and marks the task done. With
# "pg" as the third argument on the server's copy of the year (fixture demo_year_pg).
# Usage: demo_efile_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" efile_demo "${3:-}"
use_demo_year "${3:-}"

out=$home/efile
mkdir -p "$out"
printf 'DEMO-CAEF-2024Q1\r\n' >"$out/tasks.lst"
"$build/bin/vosk-job" VoskProcPayroll.EFile co=DEMO taskCode=CAEF periodEnd=03/31/2024 preparer=BUREAU \
  "OutputFilename1=$out/CAEF.txt" "TransmittalFilename=$out/CAEF-transmittal.txt" "MTDataFilename=$out/CAEF-MT.txt" \
  "RootDirectory=$out/reports/" "TaskListFile=$out/tasks.lst" >"$home/efile.out" 2>&1 ||
  { cat "$home/efile.out" >&2; fail "the e-file job failed"; }

listing=$out/CAEF.DAT
[ -f "$listing" ] || fail "no listing $listing"

# Each employee's California unemployment wages of the quarter, in cents, as his paychecks' tax
# lines recorded them (the taxable wages in the lines' hours).
expected=$(sql "SELECT e.ssn, CAST(ROUND(SUM(d.hours) * 100, 0) AS int) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) JOIN EInfo e ON e.co = h.co AND e.ID = h.id WHERE h.co = 'DEMO' AND d.det = 'T' AND d.detCode = 'CASUI' AND h.checkDate BETWEEN '2024-01-01' AND '2024-03-31' GROUP BY e.ssn" |
  awk -F'\t' '{ gsub("-", "", $1); printf "%s\t%s\n", $1, $2 }')
[ -n "$expected" ] || fail "the demo's payrolls paid no California unemployment wages"
got=$(grep '^EMP' "$listing" | tr -d '\r' | awk '{ printf "%s\t%d\n", substr($0, 4, 9), substr($0, 48, 11) + 0 }' | sort)
expect "the employees' SUI wages" "$got" "$(printf '%s\n' "$expected" | sort)"

people=$(printf '%s\n' "$expected" | wc -l)
total=$(printf '%s\n' "$expected" | awk -F'\t' '{ s += $2 } END { print s }')
trailer=$(grep '^TRL' "$listing" | tr -d '\r')
expect "the trailer" "$trailer" "TRL$(printf '%07d%013d' "$people" "$total")"
expect "the header" "$(head -1 "$listing" | tr -d '\r')" "$(printf 'HDR%-12s%-40s2024Q1' 94-1234567 'Service Bureau Payroll')"
expect "the employer line" "$(grep '^EMR' "$listing" | tr -d '\r')" \
  "$(printf 'EMR%-20s%-40.40s' 987-6543-2 "$(sql "SELECT name FROM Company WHERE co = 'DEMO'")")"
dollars=$(printf '%d.%02d' $((total / 100)) $((total % 100)) | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
expect "the transmittal" "$(tr -d '\r' <"$out/CAEF-transmittal.txt")" "California wage listing, $people employees, wages $dollars"
expect "the employer's summary" "$(tr -d '\r' <"$out/reports/CA/987-6543-2.txt" | cut -d: -f2)" " $people employees"
expect "the batch folder's transmittal data" "$(tr -d '\r' <"$out/reports/CA/TRANSMITTAL_DATA.txt")" \
  "987-6543-2 $people $(printf '%013d' "$total")"
expect "the task" "$(sql "SELECT status, lastResult FROM STaxTask WHERE taskId = 'DEMO-CAEF-2024Q1'")" "Done	Done"
expect "the task's action" "$(sql "SELECT action FROM STaxTaskAction WHERE taskId = 'DEMO-CAEF-2024Q1'")" "Done"

finish "the demo's California e-file"
