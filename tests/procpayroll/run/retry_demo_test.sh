#!/usr/bin/env bash
# A payroll of the demo company stopped by one employee's refused data, mended and run again from
# its failed job, ends as a clean run of the same payroll does:
#   1. clean: the demo loaded and hired, DEMO-B-2024-02 entered and queued, its run driver and two
#      workers run the chain; the payroll register is kept;
#   2. stopped: the same on a fresh database, with a deduction of the hourly employee under a code
#      the company does not have: the batch job fails naming the employee and the cause, the
#      chain stops before the money (no step after the calculation runs, no ACH file), the payroll
#      stays "Processing" with its calculation lock released (calcLock 0, no "PaycheckCalc-SyncDown"
#      hold);
#   3. mended, the failed job is run again (vosk-job --retry) and the workers run on: the payroll
#      ends "Processed" and its register equals the clean run's byte for byte.
# With "pg" as the third argument the same runs on the PostgreSQL server VOSK_PG names (skipped, 77,
# without one).
# Usage: retry_demo_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" retry_demo "${3:-}" vosk_retry_test
calendar=DEMO-B-2024-02
scratch clean_register retried_register run_log

# The demo company loaded afresh and hired.
fresh_demo() {
  load_demo "$out"
  "$build/bin/vosk-script" "$src/examples/hire.vbs" >"$out" 2>&1 || setup_failed "the hires failed" "$out"
}

# The payroll's pay entered and queued, its run driver run, then two workers until the queue rests.
run_payroll() {
  "$build/bin/vosk-script" "$src/examples/payroll.vbs" queue "$calendar" >"$out" 2>&1 ||
    setup_failed "the pay was not entered" "$out"
  "$build/bin/vosk-job" --plain VoskProcPayroll.PayrollProcess co=DEMO "CalendarId=$calendar" >"$out" 2>&1 ||
    setup_failed "the run driver failed" "$out"
  "$build/bin/vosk-job" --worker --jobs 2 --once >"$run_log" 2>&1
}

register() {
  "$build/bin/vosk-script" "$src/examples/payroll.vbs" register "$calendar" >"$1" 2>&1 || fail "no register: $(cat "$1")"
}

status() { sql "SELECT status FROM CCalendar WHERE co = 'DEMO' AND calendarId = '$calendar'"; }

# 1. The clean run.
fresh_demo
run_payroll
expect "the clean run's payroll" "$(status)" Processed
register "$clean_register"

# 2. The same payroll stopped by the hourly employee's union dues deduction under an unknown code.
fresh_demo
employee=$(sql "SELECT LTRIM(ID) FROM EInfo WHERE co = 'DEMO' AND ssn = '627-45-1093'")
[ -n "$employee" ] || setup_failed "the demo has no hourly employee"
[ "$(sql "SELECT COUNT(*) FROM EDed WHERE co = 'DEMO' AND LTRIM(ID) = '$employee' AND dcode = 'UW'")" = 1 ] ||
  setup_failed "the hourly employee has no union dues"
sql "UPDATE EDed SET dcode = 'NOPE' WHERE co = 'DEMO' AND LTRIM(ID) = '$employee' AND dcode = 'UW'" >/dev/null
run_payroll
failed=$(sql "SELECT CONVERT(varchar(36), job) FROM SJob WHERE co = 'DEMO' AND jobClass = 'ProcessBatch' AND state = 'failed'")
[ "$(wc -w <<<"$failed")" = 1 ] || setup_failed "not one failed batch job: $(sql "SELECT jobClass, state FROM SJob")"
run=$(sql "SELECT CONVERT(varchar(36), topCreator) FROM SJob WHERE job = '$failed'")
expect "the stopped payroll" "$(status)" Processing
expect "the stopped payroll's calculation flag" "$(sql "SELECT ISNULL(calcLock, 0) FROM CCalendar WHERE co = 'DEMO' AND calendarId = '$calendar'")" 0
expect "holds of PaycheckCalc-SyncDown" "$(sql "SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PaycheckCalc-SyncDown'")" 0
log=$(sql "SELECT text FROM SJobLog WHERE job = '$failed' AND kind = 'error' ORDER BY seq")
grep -q "^Error calculating *$employee\$" <<<"$log" || fail "the batch job's log does not name employee $employee: $log"
grep -q "^Employee *$employee was not paid: Error posting deduction NOPE\.\$" <<<"$log" ||
  fail "the batch job's log does not give the employee's cause: $log"
expect "the run's jobs not failed" "$(sql "SELECT COUNT(*) FROM SJob WHERE (job = '$run' OR topCreator = '$run') AND state NOT IN ('failed', 'complete')")" 0
expect "steps after the calculation that ran" \
  "$(sql "SELECT COUNT(*) FROM SJob WHERE topCreator = '$run' AND jobClass NOT IN ('ProcessBatches', 'ProcessBatch') AND startTime IS NOT NULL")" 0
expect "ACH files of the stopped payroll" "$(sql "SELECT COUNT(*) FROM CAchTransfersFile WHERE achBatch = '$calendar'")" 0

# Run again before the data is mended: it stops the same way, and the lock is released again.
"$build/bin/vosk-job" --retry "$failed" >"$out" 2>&1 || fail "the retry was refused: $(cat "$out")"
"$build/bin/vosk-job" --worker --jobs 2 --once >"$run_log" 2>&1
expect "the payroll run again unmended" "$(status)" Processing
expect "the batch job run again unmended" "$(sql "SELECT state FROM SJob WHERE job = '$failed'")" failed
expect "holds of PaycheckCalc-SyncDown after the second stop" "$(sql "SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PaycheckCalc-SyncDown'")" 0

# 3. Mended and run again from the failed job.
sql "UPDATE EDed SET dcode = 'UW' WHERE co = 'DEMO' AND LTRIM(ID) = '$employee' AND dcode = 'NOPE'" >/dev/null
"$build/bin/vosk-job" --retry "$failed" >"$out" 2>&1 || fail "the retry was refused: $(cat "$out")"
"$build/bin/vosk-job" --worker --jobs 2 --once >"$run_log" 2>&1
expect "the mended payroll" "$(status)" Processed
expect "jobs of the run not complete" "$(sql "SELECT COUNT(*) FROM SJob WHERE (job = '$run' OR topCreator = '$run') AND state <> 'complete'")" 0
expect "the calculation flag after the run" "$(sql "SELECT ISNULL(calcLock, 0) FROM CCalendar WHERE co = 'DEMO' AND calendarId = '$calendar'")" 0
expect "holds of PaycheckCalc-SyncDown after the run" "$(sql "SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PaycheckCalc-SyncDown'")" 0
register "$retried_register"
if ! diff "$clean_register" "$retried_register" >"$out"; then
  fail "the register of the payroll run again differs from the clean run's: $(head -40 "$out")"
fi
grep -q "^Employee $employee:" "$retried_register" || fail "the mended employee is not in the register"

finish retry_demo_test
