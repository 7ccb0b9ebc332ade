#!/usr/bin/env bash
# The demo payrolls through the payroll run driver and the job queue (examples/payroll-run.sh):
#   - each payroll is numbered by its check date and every job its run queued completes under two
#     workers, the payroll ending "Processed" with the company's payroll lock free;
#   - a program hook of the company runs with its payroll, its arguments filled from the calendar,
#     in its job's folder;
#   - the registers equal, line for line, those the step-by-step demo (scripts/demo.sh) prints;
#   - running the driver again on a finished payroll is refused and queues nothing;
#   - the start step opens a scheduled payroll of the demo, starting its batch.
# Usage: payroll_run_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" payroll_run
scratch stepwise chained
register() {
  sed -n "/^Payroll register of DEMO, $2:/,/^  net /p" "$1"
}
calendars=(DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03)

run_demo "$stepwise"

# A fresh demo company, hired as before, paid through the run driver.
load_demo "$out"
"$build/bin/vosk-script" "$src/examples/hire.vbs" >/dev/null || { fail "the hires failed"; exit 1; }
# A program the payroll of 15 January waits for before its finish step.
"$build/bin/vosk-sql" -e "INSERT INTO CProcessingObject (co, objectId, objectType, mode, startDate, endDate,
    payrollHookCode, program, arguments) VALUES ('DEMO', 'EXPORT', 'Application', 'Payroll', '2024-01-15',
    '2024-01-15', 'Finish', 'printf', '\"%s|%s|%s\" [paramCo] [paramCheckDate] \"[paramCalendarId] x\"')" >/dev/null
if ! bash "$src/examples/payroll-run.sh" "${calendars[@]}" >"$chained" 2>&1; then
  cat "$chained" >&2
  fail "examples/payroll-run.sh failed"
fi

for calendar in "${calendars[@]}"; do
  [ -n "$(register "$chained" "$calendar")" ] || fail "no register of $calendar from the run driver"
  [ "$(register "$stepwise" "$calendar")" = "$(register "$chained" "$calendar")" ] ||
    fail "the register of $calendar differs from the step-by-step demo's:
$(diff <(register "$stepwise" "$calendar") <(register "$chained" "$calendar"))"
done

# Every job the runs queued completed; each run's jobs are the catalogue's chain.
states=$(sql "SELECT state, COUNT(*) FROM SJob GROUP BY state")
[ "$states" = "$(printf 'complete\t%s' "$(sql "SELECT COUNT(*) FROM SJob")")" ] || fail "not every job completed:
$states"
classes=$(sql "SELECT jobClass FROM SJob WHERE jobClass <> 'VoskProcPayroll.PayrollProcess'
               AND properties LIKE '%CalendarId=DEMO-B-2024-02%' ORDER BY jobClass" | tr '\n' ' ')
# The batch calculation's one batch job carries the payroll's keys as well; the SQL job is the demo's
# ACH batch hook, run with the ACH file step.
[ "$classes" = "AssignChkNbrs CalcAccruals CalcGL CreateAch GenAchTrans GenAgencyChks GenBilling GenTaxDep GenTaxLiab GenTransfers PayrollFinish PostCalc ProcessBatch ProcessBatches SQLProc " ] ||
  fail "the chain of DEMO-B-2024-02 queued: $classes"
[ "$(sql "SELECT process FROM CCalendar WHERE calendarId = 'DEMO-B-2024-02'")" = 2024012601 ] ||
  fail "DEMO-B-2024-02 is not numbered 2024012601"
[ "$(sql "SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PayrollProcessDEMO'")" = 0 ] ||
  fail "the company's payroll lock is still held"

# The hook ran once, before the finish of its payroll, with the calendar in its arguments.
hook=$(sql "SELECT CONVERT(varchar(40), job) FROM SJob WHERE jobClass = 'RunProgram'")
[ -n "$hook" ] && [ "$(wc -l <<<"$hook")" = 1 ] || fail "the program hook was not queued once: $hook"
[ "$(cat "$home/jobs/$hook/output.txt" 2>/dev/null)" = "DEMO|01/15/2024|DEMO-S-2024-01 x" ] ||
  fail "the program hook wrote: $(cat "$home/jobs/$hook/output.txt" 2>&1)"
[ "$(sql "SELECT COUNT(*) FROM SJobDependent d JOIN SJob j ON j.job = d.job
          WHERE j.jobClass = 'PayrollFinish' AND d.dependent = '$hook'")" = 1 ] ||
  fail "the finish step of DEMO-S-2024-01 does not wait for its program hook"

# A finished payroll is refused and nothing is queued.
before=$(sql "SELECT COUNT(*) FROM SJob")
if "$build/bin/vosk-job" --plain VoskProcPayroll.PayrollProcess co=DEMO CalendarId=DEMO-B-2024-02 \
    >"$chained" 2>&1; then
  fail "the driver ran a finished payroll again"
fi
grep -q "Calendar is in the Processed state" "$chained" || fail "the refusal does not name the state: $(cat "$chained")"
[ "$(sql "SELECT COUNT(*) FROM SJob")" = $((before + 1)) ] || fail "the refused run queued jobs"

# The start step opens the next scheduled payroll.
[ "$(sql "SELECT status FROM CCalendar WHERE calendarId = 'DEMO-B-2024-04'")" = Scheduled ] ||
  fail "DEMO-B-2024-04 is not scheduled to begin with"
if ! "$build/bin/vosk-job" --plain VoskProcPayroll.StartPayroll co=DEMO calendarId=DEMO-B-2024-04 >"$chained" 2>&1; then
  fail "the start step failed: $(cat "$chained")"
fi
grep -q "Starting Batch A" "$chained" && grep -q "Batch A started" "$chained" ||
  fail "the start step did not start batch A: $(cat "$chained")"
[ "$(sql "SELECT status FROM CCalendar WHERE calendarId = 'DEMO-B-2024-04'")" = Open ] ||
  fail "DEMO-B-2024-04 is not open after the start step"

finish payroll_run_test
