#!/usr/bin/env bash
# The demo's year paid by job workers on two machines over a network: network namespaces joined
# by a bridge stand for three hosts, each with a host name of its own. On "server" a PostgreSQL
# cluster of the test's own listens on the bridge (scripts/pg.sh, a password over TCP); on
# "bureau" `scripts/demo.sh year` runs the demo's year with its own two workers, its data source
# naming the server by address and its password in a libpq password file; on "host2" one more
# worker host is started as the README says (`scripts/demo.sh worker`), with a runtime home of its
# own holding only its registry, the same server and a password file of its own. The bureau's
# home is the installation's files folder, which the second host finds at the same path (the
# namespaces share one file system, as hosts mounting one share do).
#
# In the middle of a payroll, while host2 runs one of its jobs, its link to the bridge is cut: the
# job's lease runs out, a worker of the bureau takes the job again and the year goes on. The link
# comes back and host2 rejoins. The year prints what an undisturbed year prints and makes the same
# files, byte for byte (the fixture demo_year_reference_pg), every job completed, the cut job on
# its second try.
#
# Skipped (77) without a PostgreSQL server for the reference (VOSK_PG), without the PostgreSQL
# server programs, or where network namespaces cannot be made (not root, no `ip netns`).
# Usage: year_hosts_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo_year_hosts pg
unset VOSK_DEMO_YEAR VOSK_DEMO_CHAIN VOSK_CLOCK
export VOSK_NO_BUILD=1

source "$src/tests/lib/hosts.sh"
on_exit() { hosts_cleanup; }
hosts_network server bureau host2

source "$src/tests/demo/year_reference.sh"
undisturbed_year pg

# ------------------------------------------------------------- the server and its clients
hosts_server server
hosts_client bureau
hosts_client host2
bureau_sql() { hosts_run bureau "$build/bin/vosk-sql" --connect "$hosts_source" -e "$1" 2>/dev/null | tail -n +2 | tr -d '\r'; }

# ------------------------------------------------------------- the year, on two hosts
bureau_out=$home/bureau.out
hosts_start bureau bureau_group bash "$src/scripts/demo.sh" year >"$bureau_out" 2>"$home/bureau.err"
# The second host starts once the bureau's database stands (its files folder named in it).
for _ in $(seq 1 600); do
  [ "$(bureau_sql "SELECT COUNT(*) FROM SFolder WHERE folderName = 'Files'")" = 1 ] && break
  kill -0 "$bureau_group" 2>/dev/null || break
  sleep 0.5
done
[ "$(bureau_sql "SELECT path FROM SFolder WHERE folderName = 'Files'")" = "$home/bureau" ] ||
  setup_failed "the bureau's database did not name its home as the files folder" "$home/bureau.err"
worker_log=$home/host2/worker.log
hosts_start host2 worker_group bash "$src/scripts/demo.sh" worker --jobs 1 --lease 10 >"$worker_log" 2>&1

# Its link cut while it runs one of a payroll's jobs (queued on a payroll's processing day: its
# clock that day's 09:00 of 2024), once the year is well under way; a job that ended before the cut
# took hold, or one of other work (a month's new hires, the year end), is not one: the link comes
# back and the next job is tried, until the year end begins.
payrolls_paid() { grep -c '^DEMO-[BSX]-2024-' "$bureau_out" 2>/dev/null; }
year_end_begun() { grep -q '^== the year end' "$bureau_out" 2>/dev/null; }
for _ in $(seq 1 1200); do [ "$(payrolls_paid)" -ge 4 ] && break; kill -0 "$bureau_group" 2>/dev/null || break; sleep 0.1; done
cut_job=
attempt=0
while [ -z "$cut_job" ] && [ "$attempt" -lt 60 ] && ! year_end_begun; do
  attempt=$((attempt + 1))
  started=$(grep -c ' started (try ' "$worker_log" 2>/dev/null)
  job=
  for _ in $(seq 1 3000); do
    now=$(grep -c ' started (try ' "$worker_log" 2>/dev/null)
    if [ "$now" -gt "$started" ]; then
      job=$(grep ' started (try ' "$worker_log" | tail -1 | awk '{ print $4 }')
      break
    fi
    kill -0 "$bureau_group" 2>/dev/null && ! year_end_begun || break
    sleep 0.02
  done
  [ -n "$job" ] || break
  hosts_link host2 down
  if [ "$(bureau_sql "SELECT state + ' ' + workerHost FROM SJob WHERE job = '$job'")" = "running $(hosts_name host2)" ] &&
     [[ "$(bureau_sql "SELECT clock FROM SJob WHERE job = '$job'")" == 2024-[01][0-9]-[0-3][0-9]" 09:00:00@"* ]]; then
    cut_job=$job
    break
  fi
  hosts_link host2 up
done
[ -n "$cut_job" ] ||
  setup_failed "host2 ran no payroll's job that its link could be cut under before the year end ($attempt tries)" \
    "$worker_log" "$home/bureau.err"
echo "host2's link cut while it ran $(bureau_sql "SELECT jobClass + ' of the day ' + LEFT(clock, 10) FROM SJob WHERE job = '$cut_job'") $cut_job (attempt $attempt)"
for _ in $(seq 1 1200); do
  [ "$(bureau_sql "SELECT state FROM SJob WHERE job = '$cut_job'")" = complete ] && break
  sleep 0.1
done
expect "the cut job, taken again by the bureau" \
  "$(bureau_sql "SELECT state + ' ' + CONVERT(varchar, tries) + ' ' + workerHost FROM SJob WHERE job = '$cut_job'")" \
  "complete 2 $(hosts_name bureau)"
expect "the cut job's log" \
  "$(bureau_sql "SELECT COUNT(*) FROM SJobLog WHERE job = '$cut_job' AND text LIKE 'The worker $(hosts_name host2):% was lost while running the job; it is taken again (try 2 of 3)'")" 1
hosts_link host2 up

wait "$bureau_group"
status=$?
[ "$status" -eq 0 ] || setup_failed "the year on two hosts failed" "$home/bureau.err"

# host2 ended its cut step and started afresh, came back and took jobs again; none of its jobs
# failed.
kill -0 "$worker_group" 2>/dev/null || fail "host2's worker ended: $(tail -5 "$worker_log")"
grep -q "ran out unrenewed" "$worker_log" || fail "host2's worker did not end the step it was cut off in"
after=$(sed -n '/the worker starts afresh/,$p' "$worker_log" | grep -c ' complete$')
[ "$after" -gt 0 ] || fail "host2 took no job after its link came back"
expect "host2's jobs that failed" "$(grep -E '^[0-9-]+ [0-9:]+ job .* failed' "$worker_log")" ""
expect "jobs of the year that did not complete" "$(bureau_sql "SELECT jobClass, state FROM SJob WHERE state <> 'complete'")" ""
taken=$(bureau_sql "SELECT COUNT(*) FROM SJob WHERE workerHost = '$(hosts_name host2)'")
[ "$taken" -gt 0 ] || fail "host2 completed no job of the year"
# host2's home holds its registry and its own logs, none of the year's files.
expect "files of the year in host2's home" "$(cd "$home/host2" && find . -path ./jobs -prune -o -type f -print |
  grep -vxE '\./(registry\.txt|registry\.gen|registry\.lock|pgpass|worker\.log)' | sort)" ""
kill -TERM -- "-$worker_group" 2>/dev/null

expect_undisturbed "$home/bureau" "$bureau_out" "the year on two hosts with a link cut"

finish "the demo's year on two hosts over a network, one cut off in a payroll"
