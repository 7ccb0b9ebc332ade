#!/usr/bin/env bash
# The demo's year killed outright (SIGKILL to the command and all it started, but the job workers
# in their own session) during the third quarter, then run again: `scripts/demo.sh year` in its own
# home. The run after the kill stops the workers the killed run left paying a payroll with a past
# day's clock, leaves no job undone, and hires the demo's staff anew. What it printed and filed
# stays in the home for year_kill_same_test.sh (the fixture demo_year_killed), which compares it
# with an undisturbed year's: it needs no year of its own to start from, so it runs beside the
# year that one is filed from. With "pg" on the server (skipped, 77, without a server).
# Usage: year_kill_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_kill "$backend"
unset VOSK_DEMO_YEAR VOSK_DEMO_CHAIN VOSK_CLOCK
export VOSK_NO_BUILD=1

source "$src/tests/demo/year_reference.sh"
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
# The workers' process is told by its start time too (on a busy machine its number can be taken
# by another process while the next run pays); one that has ended but is not yet reaped is stopped.
started() { [ -n "$1" ] && sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '$1 != "Z" { print $20 }'; }
left_started=$(started "$left")

# ------------------------------------------------------------- run again
again=$home/again.out
bash "$src/scripts/demo.sh" year >"$again" 2>"$home/again.err" || setup_failed "the run after the kill failed" "$home/again.err"
[ -n "$left_started" ] && [ "$(started "$left")" = "$left_started" ] && fail "the killed run's workers were not stopped by the next run"
[ -e "$home/demo-workers.pid" ] && fail "the workers' pid file was left behind"
expect "jobs after the kill that did not complete" "$(sql "SELECT jobClass, state FROM SJob WHERE state <> 'complete'")" ""
grep -q "^Employee 1010: Alvarez, Rosa" "$again" || fail "the run after the kill did not hire the demo's staff"

finish "the demo's year killed during the third quarter and run again${backend:+ ($backend)}"
