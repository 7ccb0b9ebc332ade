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
#   - on the server, restarted under two idle workers: they reconnect, say so once, and run the
#     payroll's chain to the end, paying it as the undisturbed run did;
#   - a paycheck event that loops, with the company's script time limit at 2 seconds: every check
#     fails naming the limit, the chain stops with no job left to run, and nothing is paid.
# Usage: chain_faults_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
on_server=${3:-}
source "$src/tests/lib/home.sh" chain_faults "$on_server" vosk_chain_faults
unset VOSK_KILL_POINT
calendar=DEMO-B-2024-02
scratch figures

# A fresh demo with the payroll's pay entered, its batch closed and the payroll submitted; sets
# $run, the run driver's job.
prepare() {
  load_demo "$out"
  "$build/bin/vosk-script" "$src/examples/hire.vbs" >/dev/null || { fail "the hires failed"; exit 1; }
  "$build/bin/vosk-script" "$src/examples/payroll.vbs" queue "$calendar" >/dev/null || { fail "the pay was not entered"; exit 1; }
  sql "UPDATE CCalendar SET status = 'Closed' WHERE calendarId = '$calendar'" >/dev/null
  "$build/bin/vosk-job" --plain VoskProcPayroll.SubmitPayroll co=DEMO "CalendarId=$calendar" >"$out" 2>&1 ||
    { fail "the submission failed: $(cat "$out")"; exit 1; }
  run=$(sql "SELECT runJobId FROM CCalendar WHERE calendarId = '$calendar'")
}
workers() { timeout -k 10 600 "$build/bin/vosk-job" --worker --jobs 2 --once >/dev/null 2>&1; }
# What the payroll paid and what its chain was.
paid() {
  sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'"
  sql "SELECT COUNT(*), SUM(net) FROM EPayHist WHERE CALENDARID = '$calendar'"
  sql "SELECT jobClass, state FROM SJob WHERE creator = '$run' ORDER BY jobClass"
  sql "SELECT COUNT(*) FROM SJob WHERE topCreator = '$run' AND state <> 'complete'"
}

# Undisturbed.
prepare
workers
paid >"$figures"
grep -qx Processed "$figures" || fail "the undisturbed payroll did not end Processed: $(cat "$figures")"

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

# On the server: the server restarted under two running workers, idle then, waiting for the
# payroll's run job; they reconnect (each saying so once) and run the chain to the end.
if [ -n "$on_server" ]; then
  socket=$(printf '%s' "$VOSK_PG" | sed -n 's/.*[Ss]erver=\([^;]*\).*/\1/p')
  pg_ctl=$(ls /usr/lib/postgresql/*/bin/pg_ctl 2>/dev/null | head -1)
  [ -n "$pg_ctl" ] || pg_ctl=$(command -v pg_ctl)
  restart_server() {
    if [ "$(id -u)" -eq 0 ]; then
      runuser -u nobody -- "$pg_ctl" -D "$socket/data" -m fast -w -t 60 restart >/dev/null 2>&1
    else
      "$pg_ctl" -D "$socket/data" -m fast -w -t 60 restart >/dev/null 2>&1
    fi
  }
  prepare
  sql "UPDATE SJob SET state = 'ready' WHERE job = '$run'" >/dev/null
  scratch worker_log
  # Jobs with no processor, which the workers fail (writing their logs) before the restart: their
  # sessions, the queue's and the log's, are then the ones the server ends.
  sql "INSERT INTO SJob (job, co, jobClass, state, properties, submitTime, tries)
       SELECT newid(), 'DEMO', 'NoProcessorHere', 'active', '', getdate(), 0
       INSERT INTO SJob (job, co, jobClass, state, properties, submitTime, tries)
       SELECT newid(), 'DEMO', 'NoProcessorHere', 'active', '', getdate(), 0" >/dev/null
  setsid "$build/bin/vosk-job" --worker --jobs 2 >"$worker_log" 2>&1 &
  worker_group=$!
  on_exit() { kill -TERM -- "-$worker_group" 2>/dev/null; }
  for _ in $(seq 1 60); do
    [ "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'NoProcessorHere' AND state = 'failed'")" = 2 ] && break
    sleep 0.5
  done
  sleep 1
  restart_server || fail "the server could not be restarted"
  sleep 1
  "$build/bin/vosk-job" --release "$run" >"$out" 2>&1 || fail "the run job was not released: $(cat "$out")"
  for _ in $(seq 1 240); do
    [ "$(sql "SELECT COUNT(*) FROM SJob WHERE (job = '$run' OR topCreator = '$run') AND state IN ('ready', 'active', 'running', 'waiting')" 2>/dev/null)" = 0 ] && break
    sleep 1
  done
  kill -0 "$worker_group" 2>/dev/null || fail "the workers ended with the server: $(cat "$worker_log")"
  kill -TERM -- "-$worker_group" 2>/dev/null
  wait "$worker_group" 2>/dev/null
  expect "the payroll paid by workers that outlived a server restart" "$(paid)" "$(cat "$figures")"
  lost=$(grep -c "the job queue's database cannot be reached" "$worker_log")
  back=$(grep -c "the job queue's database answers again" "$worker_log")
  # (a worker whose sessions the restart ended between two looks at the queue opens them again at
  # its next look and has nothing to say; one that looked while the server was down says both)
  [ "$lost" -le 2 ] && [ "$back" = "$lost" ] ||
    fail "the workers did not say once each that the database went and came back: $(cat "$worker_log")"
fi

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
