#!/usr/bin/env bash
# The demo's California e-file for the first quarter of 2024: after scripts/demo.sh has paid the
# demo's payrolls in a private home, the e-file job of task code "CAEF" (the demo's specification)
# writes a wage listing with one line per employee whose SUI wages are the employee's California
# unemployment wages of the quarter as his paychecks recorded them, a trailer with their count and
# total, the transmittal text, the employer's summary in its batch folder, and marks the task done.
# With "pg" as the third argument the same runs on the PostgreSQL server VOSK_PG names (skipped,
# 77, without one).
# Usage: demo_efile_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
if [ "${3:-}" = pg ]; then
  if [ -z "${VOSK_PG:-}" ]; then
    echo "no PostgreSQL server named (VOSK_PG is unset; scripts/pg.sh run starts one): skipped"
    exit 77
  fi
  source "$src/tests/lib/home.sh" efile_demo_pg
  export VOSK_DSN=$(printf '%s' "$VOSK_PG" | sed 's/\([Dd]atabase=\)[^;]*/\1vosk_efile_demo_test/')
  on_exit() {
    local pid
    pid=$(cat "$home/demo-workers.pid" 2>/dev/null || true)
    [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
    rm -f "$home/demo-workers.pid"
  }
else
  source "$src/tests/lib/home.sh" efile_demo
  unset VOSK_DSN
fi

run_demo "$home/demo.out"

out=$home/efile
mkdir -p "$out"
printf 'DEMO-CAEF-2024Q1\r\n' >"$out/tasks.lst"
"$build/bin/vosk-job" VoskProcPayroll.EFile co=DEMO taskCode=CAEF periodEnd=03/31/2024 preparer=BUREAU \
  "OutputFilename1=$out/CAEF.txt" "TransmittalFilename=$out/CAEF-transmittal.txt" "MTDataFilename=$out/CAEF-MT.txt" \
  "RootDirectory=$out/reports/" "TaskListFile=$out/tasks.lst" >"$home/efile.out" 2>&1 ||
  { cat "$home/efile.out" >&2; fail "the e-file job failed"; }

listing=$out/CAEF.DAT
[ -f "$listing" ] || fail "no listing $listing"
cents() { awk -v v="$1" 'BEGIN { printf "%d", (v < 0 ? v * 100 - 0.5 : v * 100 + 0.5) }'; }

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
