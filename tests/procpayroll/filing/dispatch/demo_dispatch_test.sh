#!/usr/bin/env bash
# The demo's quarterly wage file through the filing dispatcher, on a copy of the demo's year (the
# fixture demo_year): a "MagMedia" dispatch for DEMO's first quarter of 2024 queues the wage-file
# job of the task's job class "QtrMagMedia" and the master transmittal report after it; two
# workers run them. The California wage file and its listing lie in the quarter's folder of the
# EFile folder under the day's sequence number, the task is "Done", and the master transmittal
# PDF prints the wage file's transmittal data. With "pg" as the third argument on the server's
# copy of the year (fixture demo_year_pg).
# Usage: demo_dispatch_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" dispatch_demo "${3:-}"
use_demo_year "${3:-}"

# The dispatch itself, as an operator starts it; its children wait in the queue.
"$build/bin/vosk-job" --plain VoskProcPayroll.FilingDispatch co=DEMO copyType=MagMedia periodEnd=03/31/2024 \
  preparer=BUREAU >"$home/dispatch.out" 2>&1 || setup_failed "the dispatch failed" "$home/dispatch.out"
queued=$(sql "SELECT jobClass FROM SJob WHERE state = 'active' ORDER BY jobClass")
expect "the queued children" "$queued" "QtrMagMedia
ReportPrint"

"$build/bin/vosk-job" --worker --jobs 2 --once >"$home/workers.out" 2>&1 ||
  setup_failed "the workers failed" "$home/workers.out"
expect "the children's end" "$(sql "SELECT jobClass, state FROM SJob WHERE jobClass IN ('QtrMagMedia', 'ReportPrint') ORDER BY jobClass")" \
  "QtrMagMedia	complete
ReportPrint	complete"

day=$(ls "$home/output/efile/" | sed -n 's/^FilingDispatch-\([0-9]\{6\}\)-0\.log$/\1/p')
[ -n "$day" ] || fail "no sequence file of the day in $home/output/efile/"
folder=$home/output/efile/2024-03-31
file=$folder/CAQTR-${day}1.txt
listing=$folder/CAQTR-${day}1-transmittal.txt
[ -s "$file" ] || fail "no wage file $file"
[ -s "$listing" ] || fail "no listing $listing"

# The wage file has a record of each employee with California unemployment wages in the quarter.
people=$(sql "SELECT COUNT(DISTINCT h.id) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND d.det = 'T' AND d.detCode = 'CASUI' AND d.hours > 0 AND h.checkDate BETWEEN '2024-01-01' AND '2024-03-31'")
[ "${people:-0}" -gt 0 ] || fail "the demo's quarter paid no California unemployment wages"
# The dashes go in the shell: the server's case-blind collation refuses REPLACE.
ssns=$(sql "SELECT DISTINCT e.ssn FROM EInfo e WHERE e.co = 'DEMO'")
found=0
for ssn in $ssns; do grep -q "${ssn//-/}" "$file" && found=$((found + 1)); done
expect "the employees in the wage file" "$found" "$people"
expect "the listing's head" "$(head -2 "$listing" | tr -d '\r')" "CA Wage File
  For Period Ending: 03/31/2024"
expect "the task" "$(sql "SELECT status, lastResult FROM STaxTask WHERE taskId = 'DEMO-CAQTR-2024Q1-MM'")" "Done	Done"

# The master transmittal, printed from the wage file job's transmittal data.
pdf=$(ls "$home"/output/reports/MasterTransmittal-*.pdf 2>/dev/null | head -1)
if [ -z "$pdf" ]; then
  fail "no master transmittal in $home/output/reports"
else
  text=$(pdftotext -layout "$pdf" - | tr -s ' ')
  grep -q "Master Transmittal" <<<"$text" || fail "the master transmittal has no title"
  grep -q "For the period ending 03/31/2024" <<<"$text" || fail "the master transmittal names no period"
  grep -q "CA Wage File" <<<"$text" || fail "the master transmittal lists no wage file"
  # A long name goes on over the next line.
  tr -d '\n' <<<"$text" | grep -q "Output file: .*/2024-03-31/CAQTR-${day}1.txt" ||
    fail "the master transmittal does not name $file"
fi

finish "the demo's filing dispatch"
