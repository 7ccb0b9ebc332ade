#!/usr/bin/env bash
# The demo company's payroll run by job workers that are killed, or that meet a company script that
# never ends, on the home's database (on the PostgreSQL server VOSK_PG names, with "pg" after the
# folders):
#   - an undisturbed run gives the figures to meet: the checks paid, their sums, the chain's jobs;
#   - the run driver killed after it queued the fifth job of the chain (VOSK_KILL_POINT, a point
#     the step ends the process at): none of the chain stays queued, the payroll stays
#     "Processing" under the lost job, and the worker that takes the job again queues the whole
#     chain once: the payroll is paid as the undisturbed run paid it;
#   - the run driver killed after it queued the chain: the job taken again ends well, doing
#     nothing twice, and the payroll is paid the same;
#   - the same, with the chain run to its end by other workers before the driver is taken again
#     (as when the driver's host is cut off until its lease runs out): the retake finds its work
#     done in the state the chain left the payroll, and ends well;
#   - a paycheck event that loops, with the company's script time limit at 2 seconds: every check
#     fails naming the limit, the chain stops with no job left to run, and nothing is paid.
# The server restarted under running workers is chain_restart_test.sh's.
# Usage: chain_faults_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
on_server=${3:-}
source "$src/tests/lib/home.sh" chain_faults "$on_server" vosk_chain_faults
unset VOSK_KILL_POINT
scratch figures
source "$src/tests/procpayroll/run/chain_payroll.sh"

# Undisturbed: the figures to meet, and the classes of the chain's jobs.
undisturbed
chain_classes=$(sql "SELECT DISTINCT jobClass FROM SJob WHERE topCreator = '$run' AND jobClass <> 'PayrollProcess'" |
  paste -sd, -)
[ -n "$chain_classes" ] || fail "the undisturbed run queued no chain"

# The run driver killed after its fifth queued job.
prepare
VOSK_KILL_POINT=PayrollProcess.submitted.5 timeout -k 10 300 \
  "$build/bin/vosk-job" --worker --once --class PayrollProcess >"$out" 2>&1
status=$?
[ "$status" = 137 ] || fail "the worker was not ended at the kill point (status $status): $(cat "$out")"
expect "jobs the killed driver left queued" "$(sql "SELECT COUNT(*) FROM SJob WHERE creator = '$run'")" 0
expect "the killed driver's job" "$(sql "SELECT state FROM SJob WHERE job = '$run'")" running
expect "the payroll after the kill" "$(sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'")" Processing
workers
expect "the payroll paid after the retake" "$(paid)" "$(cat "$figures")"
sql "SELECT l.text FROM SJobLog l WHERE l.job = '$run' ORDER BY l.seq" >"$out"
grep -q "it is taken again (try 2 of" "$out" || fail "the driver was not taken again: $(cat "$out")"
grep -q "^An earlier try of this job was lost before the payroll's jobs were queued: queueing them now" "$out" ||
  fail "the retake does not say it queues the chain: $(cat "$out")"

# The run driver killed after its chain was queued, before its result was written: the job
# taken again finds its work done and ends well, queueing nothing twice.
prepare
VOSK_KILL_POINT=PayrollProcess.queued timeout -k 10 300 \
  "$build/bin/vosk-job" --worker --once --class PayrollProcess >"$out" 2>&1
status=$?
[ "$status" = 137 ] || fail "the worker was not ended after the chain was queued (status $status): $(cat "$out")"
workers
expect "the payroll paid after the second retake" "$(paid)" "$(cat "$figures")"
expect "the retaken driver's result" "$(sql "SELECT state FROM SJob WHERE job = '$run'")" complete
sql "SELECT l.text FROM SJobLog l WHERE l.job = '$run' ORDER BY l.seq" >"$out"
grep -q "^The payroll's jobs were queued by an earlier try of this job: nothing is left to do" "$out" ||
  fail "the retake does not say its work was done: $(cat "$out")"

# The run driver killed after its chain was queued, and the chain run to its end before the
# driver is taken again: the payroll is no longer "Processing", and the retake ends well.
prepare
VOSK_KILL_POINT=PayrollProcess.queued timeout -k 10 300 \
  "$build/bin/vosk-job" --worker --once --class PayrollProcess >"$out" 2>&1
status=$?
[ "$status" = 137 ] || fail "the worker was not ended after the chain was queued (status $status): $(cat "$out")"
timeout -k 10 600 "$build/bin/vosk-job" --worker --jobs 2 --once --class "$chain_classes" >/dev/null 2>&1
expect "the payroll the chain finished" "$(sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'")" Processed
workers
expect "the payroll paid before the retake" "$(paid)" "$(cat "$figures")"
expect "the late retaken driver's result" "$(sql "SELECT state FROM SJob WHERE job = '$run'")" complete
sql "SELECT l.text FROM SJobLog l WHERE l.job = '$run' ORDER BY l.seq" >"$out"
grep -q "^The payroll's jobs were queued by an earlier try of this job: nothing is left to do" "$out" ||
  fail "the late retake does not say its work was done: $(cat "$out")"

# A paycheck event that never ends, under a limit of 2 seconds.
prepare
sql "UPDATE Company SET scriptTimeLimit = 2, script = 'Sub PaycheckCalculator_PreUpdateBalances()' + CHAR(10) +
       '  Do' + CHAR(10) + '  Loop' + CHAR(10) + 'End Sub' WHERE co = 'DEMO'" >/dev/null
workers
expect "checks paid under a looping event" "$(sql "SELECT COUNT(*) FROM EPayHist WHERE CALENDARID = '$calendar'")" 0
expect "jobs left to run" "$(sql "SELECT COUNT(*) FROM SJob WHERE topCreator = '$run' AND state IN ('active', 'running', 'waiting')")" 0
expect "the run's state" "$(sql "SELECT state FROM SJob WHERE job = '$run'")" failed
# Each employee's check failed, naming the event and the limit.
sql "SELECT l.kind + ' ' + l.text FROM SJobLog l INNER JOIN SJob j ON j.job = l.job WHERE j.topCreator = '$run' ORDER BY l.jobNo, l.seq" >"$out"
employees=$(grep -c "^item Calculating Employee #" "$out")
limited=$(grep -c "Script error in PaycheckCalculator_PreUpdateBalances: The script ran longer than its time limit of 2 seconds" "$out")
failed=$(grep -c "^error Error calculating " "$out")
[ "$employees" -gt 0 ] && [ "$limited" -ge "$employees" ] && [ "$failed" -gt 0 ] ||
  fail "not every check failed naming the time limit ($employees checks, $limited limits, $failed failed): $(head -40 "$out")"
finish chain_faults_test
