#!/usr/bin/env bash
# The quarterly steps on the demo's year after the first quarter's payrolls (fixture demo_year):
# the quarterly processing step in company mode queues the client return's task job for DEMO,
# two workers run it to the return's PDF in PDF_Path; then the tax task status step in object
# mode opens the quarter's CAQTR filing of DEMO and expands it by its definition's needs script
# into one active task per copy type.
# With "pg" as the third argument on the server's copy of the year (fixture demo_year_pg).
# Usage: demo_tasks_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" quarterly_tasks_demo "${3:-}"
use_demo_year "${3:-}"
for tool in pdftotext qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
source "$src/tests/procpayroll/quarterly/demo_forms.sh"
mkdir -p "$home/out"
demo_forms_ready

# Company mode: one QtrTask job of DEMO's client tasks of the quarter, run by two workers.
"$build/bin/vosk-job" VoskProcPayroll.QtrProcess co=DEMO periodEnd=03/31/2024 copyType=Client PDF=1 \
  "PDF_Path=$home/out/" >"$home/process.out" 2>&1 || setup_failed "the quarterly processing step failed" "$home/process.out"
expect "the queued task jobs" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'QtrTask' AND state = 'active'")" 1
timeout -k 10 600 "$build/bin/vosk-job" --worker --jobs 2 --once >"$home/workers.out" 2>&1 ||
  { cat "$home/workers.out" >&2; fail "the workers failed"; }
expect "the task job's end" "$(sql "SELECT state FROM SJob WHERE jobClass = 'QtrTask'")" complete
pdf=$home/out/DEMO_Client_20240331_CAQTR.PDF
if [ -s "$pdf" ]; then
  qpdf --check "$pdf" >"$home/qpdf.out" 2>&1 || { cat "$home/qpdf.out" >&2; fail "qpdf finds the PDF broken"; }
  # The totals page and one continuation of the demo's seven employees.
  expect "the return's pages" "$(qpdf --show-npages "$pdf")" 2
  expect "the return's action" "$(sql "SELECT action FROM STaxTaskAction WHERE taskId = 'DEMO-CAQTR-2024Q1-CL'")" Done
else
  sql "SELECT text FROM SJobLog ORDER BY jobNo, seq" >&2
  fail "the return's PDF $pdf was not made"
fi

# Object mode: an open CAQTR filing of DEMO with no payroll left becomes ready and is expanded by
# its definition's needs script (the company has California's unemployment tax).
sql "UPDATE STaxTaskDef SET needsScript = 'Function Needs_CAQTR() : Needs_CAQTR = HasCurrentTax(\"CASUI\") : End Function'
     WHERE taskCode = 'CAQTR'" >/dev/null || fail "the needs script could not be set"
sql "INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
     VALUES ('DEMO-CAQTR-2024Q1', 'DEMO', 'CAQTR', '2024-03-31', 'Q', 'QtrTask', '', 'Open')" >/dev/null ||
  fail "the open filing could not be made"
before=$(sql "SELECT COUNT(*) FROM STaxTask WHERE co = 'DEMO' AND taskCode = 'CAQTR'")
"$build/bin/vosk-job" VoskProcPayroll.TaxUpdateTasks co=DEMO periodEnd=03/31/2024 >"$home/update.out" 2>&1 ||
  { cat "$home/update.out" >&2; fail "the tax task status step failed"; }
expect "the filing's status" "$(sql "SELECT status FROM STaxTask WHERE taskId = 'DEMO-CAQTR-2024Q1'")" Active
made=$(sql "SELECT COUNT(*) FROM STaxTask WHERE co = 'DEMO' AND taskCode = 'CAQTR' AND status = 'Active'
            AND lastResult = 'Queued Task'")
expect "the tasks made, one per copy type of a paper filing" "$made" 6
expect "the tasks added" "$(( $(sql "SELECT COUNT(*) FROM STaxTask WHERE co = 'DEMO' AND taskCode = 'CAQTR'") - before ))" 6
finish "the demo's quarterly processing and task expansion"
