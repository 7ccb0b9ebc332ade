#!/usr/bin/env bash
# The demo's year with one more job worker, started from another shell by the documented command
# (`examples/year.sh worker`, with the same VOSK_HOME and data source) before `scripts/demo.sh
# year` starts: the further worker takes part of the payrolls' jobs beside the year's own workers,
# each with the clock of its payroll day, and completes each. What the year printed and filed, and the further
# worker's log, stay in the home for year_worker_same_test.sh (the fixture demo_year_worked),
# which compares them with an undisturbed year's: it needs no year of its own to start from, so it
# runs beside the year that one is filed from. With "pg" on the server (skipped, 77, without a
# server).
# Usage: year_worker_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_worker "$backend"
unset VOSK_DEMO_YEAR VOSK_DEMO_CHAIN VOSK_CLOCK
export VOSK_NO_BUILD=1

source "$src/tests/demo/year_reference.sh"
own_year_database $backend

# ------------------------------------------------------------- the further worker
further=
on_exit() {
  [ -n "$further" ] && kill -TERM "$further" 2>/dev/null && wait "$further" 2>/dev/null
  return 0
}
bash "$src/examples/year.sh" worker 2>"$home/further.err" &
further=$!

shared=$home/shared.out
bash "$src/scripts/demo.sh" year >"$shared" 2>"$home/shared.err" || setup_failed "the year with a further worker failed" "$home/shared.err"
kill -0 "$further" 2>/dev/null || fail "the further worker stopped before the year's end: $(cat "$home/further.err")"
kill -TERM "$further" 2>/dev/null
wait "$further" 2>/dev/null
further=

# Its jobs: of the payrolls' chains, some, and none left behind.
log=$(ls "$home"/year-worker-*.log 2>/dev/null | head -1)
taken=$(cat "$home"/year-worker-*.log 2>/dev/null | grep -c ' started (try ')
[ "$taken" -gt 0 ] || fail "the further worker took no job of the year${log:+ (its log: $log)}"
expect "the further worker's jobs that did not complete" \
  "$(cat "$home"/year-worker-*.log 2>/dev/null | grep -E '^[0-9-]+ [0-9:]+ job ' | grep -vE ' (started \(try [0-9]+\)|complete)$')" ""
expect "jobs of the year that did not complete" "$(sql "SELECT jobClass, state FROM SJob WHERE state <> 'complete'")" ""

finish "the demo's year with a further worker from another shell${backend:+ ($backend)}"
