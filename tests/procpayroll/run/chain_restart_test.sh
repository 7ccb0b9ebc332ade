#!/usr/bin/env bash
# The demo company's payroll on the PostgreSQL server VOSK_PG names (skipped, 77, without one),
# the server restarted under two running workers, idle then, waiting for the payroll's run job:
# they reconnect, say so once each, and run the payroll's chain to the end, paying it as an
# undisturbed run paid it. It restarts the server the other PostgreSQL tests share, so it runs
# alone (RUN_SERIAL); the job chain's other faults are chain_faults_test.sh's.
# Usage: chain_restart_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" chain_faults_restart pg vosk_chain_faults_restart
unset VOSK_KILL_POINT
scratch figures
source "$src/tests/procpayroll/run/chain_payroll.sh"

# Undisturbed: the figures to meet.
undisturbed

# The server restarted under two running workers, idle then, waiting for the payroll's run job;
# they reconnect (each saying so once) and run the chain to the end.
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

finish chain_restart_test
