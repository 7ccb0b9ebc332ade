#!/usr/bin/env bash
# The demo's year killed outright (SIGKILL to the command and all it started, but the job workers
# in their own session) during the third quarter, then run again: `scripts/demo.sh year` in its own
# home. The run after the kill stops the workers the killed run left paying a payroll with a past
# day's clock, and prints what an undisturbed year prints (examples/year.sh filing a copy of the
# paid year, the fixture demo_year), with the same files: the quarters' wage files, the forms, the
# EFW2 file, the new hires and every payroll's NACHA file, byte for byte. With "pg" on the server
# (the fixture demo_year_pg; skipped, 77, without a server).
# Usage: year_kill_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_kill "$backend"
unset VOSK_DEMO_YEAR VOSK_DEMO_CHAIN VOSK_CLOCK
export VOSK_NO_BUILD=1

# The undisturbed year: the paid year's copy filed by examples/year.sh, in a home of its own.
source "$src/tests/demo/year_reference.sh"
undisturbed_year "undisturbed_year${backend:+_$backend}" $backend
own_year_database $backend

# ------------------------------------------------------------- killed during the third quarter
killed=$home/killed.out
setsid bash "$src/scripts/demo.sh" year >"$killed" 2>"$home/killed.err" &
pid=$!
for _ in $(seq 1 3000); do
  grep -q "^DEMO-B-2024-16 " "$killed" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "^DEMO-B-2024-16 " "$killed" || setup_failed "the run never reached the third quarter" "$killed" "$home/killed.err"
# Killed while the next payroll's workers run (they are named in the home as they start).
for _ in $(seq 1 600); do
  left=$(cat "$home/demo-workers.pid" 2>/dev/null)
  [ -n "$left" ] && kill -0 "$left" 2>/dev/null && break
  sleep 0.05
done
kill -9 -- "-$pid" 2>/dev/null
wait "$pid" 2>/dev/null
grep -q "^2024Q3 " "$killed" && fail "the run was killed after the third quarter"
left=$(cat "$home/demo-workers.pid" 2>/dev/null)
[ -n "$left" ] && kill -0 "$left" 2>/dev/null || fail "the killed run's workers were not found running"

# ------------------------------------------------------------- run again
again=$home/again.out
bash "$src/scripts/demo.sh" year >"$again" 2>"$home/again.err" || setup_failed "the run after the kill failed" "$home/again.err"
[ -n "$left" ] && kill -0 "$left" 2>/dev/null && fail "the killed run's workers were not stopped by the next run"
[ -e "$home/demo-workers.pid" ] && fail "the workers' pid file was left behind"
[ -e "$home/demo-day" ] && fail "the killed run's day was left for further workers"
expect "jobs after the kill that did not complete" "$(sql "SELECT jobClass, state FROM SJob WHERE state <> 'complete'")" ""
year_output "$again" >"$home/again-year.out"
diff "$home/reference.out" "$home/again-year.out" >&2 || fail "the run after the kill printed something else than an undisturbed year"
grep -q "^Employee 1010: Alvarez, Rosa" "$again" || fail "the run after the kill did not hire the demo's staff"
year_files "$home" | diff "$home/reference.sha" - >&2 || fail "the run after the kill made other files than an undisturbed year"

finish "the demo's year killed during the third quarter and run again"
