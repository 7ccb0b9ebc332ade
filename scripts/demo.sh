#!/usr/bin/env bash
# Sets up a runnable installation and runs the main job:
#   1. installs the build tools if any is missing (scripts/install-deps.sh), configures and builds
#      the programs and servers (incrementally),
#   2. registers the servers into the runtime home and creates the demo database there afresh,
#   3. runs examples/hire.vbs, which hires four employees into the demo company (a salaried
#      manager, an hourly baker and a 1099 contractor paid bi-weekly, a salaried accountant paid
#      semi-monthly), enrols them in the medical and dental plans under section 125, and prints
#      them,
#   4. starts two job workers (vosk-job --worker) and pays the employees through the job queue, in
#      check-date order: the first semi-monthly payroll of 2024 (DEMO-S-2024-01) and the first two
#      bi-weekly ones (DEMO-B-2024-02, -03). For each, examples/payroll-day.sh enters the period's
#      pay, submits the payroll (VoskProcPayroll.SubmitPayroll) and follows the workers through its
#      chain: the calculation fanned out over batches, the post-calculation, vacation and sick
#      leave accrued, check numbers, the general ledger and billing, the tax
#      liabilities and deposits, the transfers, the ACH transactions and the NACHA file, the
#      finish. It prints the payroll register with each employee's accrual balances, the
#      liabilities by tax with their deposit dates, the transfers, the ACH file's batches and
#      totals and where the file is, and the invoice. Then payroll.vbs prints the employees'
#      year-to-date totals, and the workers are stopped,
#   5. says where the home and the database are.
# With "year" as its argument, step 4 is the demo company's whole 2024 instead (examples/year.sh):
# every payroll of the year still to be paid, of both calendars and the year-end bonus payroll, in
# check-date order, each on its own processing day with two job workers, with the year's changes of
# staff (a raise in the summer, a resignation in the autumn), printing a line a payroll (each
# payroll's whole report goes to output/DEMO/year/ in the home); each quarter's California wage
# file; the year-to-date totals at the year's end; then the year end (W-2s, W-3, 1099-NEC and
# 1096, the EFW2 file and its Form 6559, new hires) into output/DEMO/2024/, and the year's
# summary: the W-2 and 1099 boxes, the W-3 totals, the wage files' totals and where the files are.
#
# With "bureau" as its argument, steps 2 to 4 are a service bureau's year for three client
# companies instead (examples/bureau.sh): the demo company, a Pennsylvania company paid every two
# weeks and a Texas company paid every week (one of its drivers in Illinois from July), their
# staff hired from a generated roster; every payroll of 2024 of the three on its processing day,
# each month's new hires, each quarter's state wage files (CA, PA, TX, IL), the year end of each
# and one EFW2 file for the bureau, and a summary per company. Unlike the other runs it keeps a
# home whose bureau is set up: run again, it pays nothing twice and prints the same, and a run
# that was stopped or killed is finished by the next.
#
# The progress of each chain (jobs done of jobs queued, the steps running) is a line redrawn in
# place when the error stream is a terminal, plain lines otherwise; it goes to the error stream,
# so the standard output of two runs is the same.
#
# Usage: scripts/demo.sh [year | bureau]
# Environment:
#   VOSK_BUILD     build directory (default: build/ in the repository)
#   VOSK_HOME      runtime home (default: $XDG_DATA_HOME/vosk or ~/.local/share/vosk)
#   VOSK_JOBS      parallel build jobs (default: the number of processors)
#   VOSK_NO_BUILD  set to 1 to skip step 1 and use the build directory as it is
#   VOSK_DEMO_YEAR "payrolls": the year stops after its payrolls and year-to-date totals (no
#                  wage files, no year end), as the tests' shared year of payrolls is made
#   VOSK_DEMO_CHAIN  "calculation": the payroll chain stops short of the money (no liabilities,
#                  deposits, transfers or ACH file), for tests that run those steps by hand
#   VOSK_DSN       the data source the demo's queries read (a name or a connection text such as
#                  "Driver=PostgreSQL;..."); default: the home's "Vosk" (vosk.db). A PostgreSQL
#                  connection text also puts the demo database on that server (made afresh) and
#                  names it as the home's "Vosk", so the programs and workers run on it too
#
# Every run but the bureau's recreates the demo database, so it can be run again at any time, and an interrupted
# run is mended by the next one: the build is incremental, the registry is rewritten atomically
# and the database is built beside the old one and renamed into place only when complete. The
# workers of a run that was killed outright are stopped by the next run before anything else, and
# the ACH files of earlier runs are removed with the database they belong to.
set -euo pipefail
case "${1:-}" in
  "" | year | bureau) ;;
  *) echo "usage: scripts/demo.sh [year | bureau]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOSK_BUILD:-$root/build}
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ -n "${VOSK_HOME:-}" ]; then
  home=$VOSK_HOME
elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  home=$XDG_DATA_HOME/vosk
else
  home=$HOME/.local/share/vosk
fi
mkdir -p "$home"
home=$(cd "$home" && pwd)
export VOSK_HOME=$home

# What the demo needs: the tools and the in-process servers (the tests are not built here).
targets=(vosk-sql vosk-regsvr vosk-script vosk-job vosk_system vosk_company vosk_help vosk_vuvevevaderiz VoskEmployee
         VoskProcPayroll)

if [ "${VOSK_NO_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
  echo "== configuring in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  echo "== building the programs and servers with $jobs jobs (the first build takes several minutes)"
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

# The job workers of this run: two, in a session of their own, stopped at the end (and by the next
# run if this one is killed outright). Their lines go to $home/demo-workers.log.
workers_pid=$home/demo-workers.pid
stop_workers() {
  local pid
  [ -f "$workers_pid" ] || return 0
  pid=$(cat "$workers_pid" 2>/dev/null || true)
  if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- 'vosk-job --worker'; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$workers_pid"
}
stop_workers
trap stop_workers EXIT

where() {
  echo
  echo "runtime home: $home"
  if [[ "${VOSK_DSN:-}" == *=* ]] && [[ "${VOSK_DSN,,}" == *driver=postgresql* ]]; then
    echo "database:     $(printf '%s' "$VOSK_DSN" | sed 's/;[Pp][Ww][Dd]=[^;]*//')"
  else
    echo "database:     $home/vosk.db"
  fi
}

# The bureau's year sets its home up once and keeps it (examples/bureau.sh).
if [ "${1:-}" = bureau ]; then
  status=0
  bash "$root/examples/bureau.sh" setup && echo && bash "$root/examples/bureau.sh" || status=$?
  where
  if [ "$status" -ne 0 ]; then
    echo "demo: the bureau's year failed (exit code $status)" >&2
    exit "$status"
  fi
  exit 0
fi

bash "$root/db/demo/load-demo.sh" "$build"
rm -rf "$home/output/DEMO"
# The demo's own SQL reaches the data source VOSK_DSN names, as examples/payroll-day.sh's does.
source_args=()
if [ -n "${VOSK_DSN:-}" ]; then
  case "$VOSK_DSN" in
    *=*) source_args=(--connect "$VOSK_DSN") ;;
    *) source_args=(--dsn "$VOSK_DSN") ;;
  esac
fi
if [ "${VOSK_DEMO_CHAIN:-}" != calculation ]; then
  "$build/bin/vosk-sql" "${source_args[@]}" "$root/examples/money-setup.sql" >/dev/null
else
  # The chain without the money: the steps that tests of those steps run by hand are left out.
  "$build/bin/vosk-sql" "${source_args[@]}" -e "DELETE FROM SServiceJob WHERE serviceCode = 'Payroll' AND jobClass IN
      ('GenTaxLiab', 'GenTaxDep', 'GenTransfers', 'GenAchTrans', 'CreateAch')" >/dev/null
fi

echo "== running the main job: examples/hire.vbs"
status=0
"$build/bin/vosk-script" "$root/examples/hire.vbs" || status=$?
if [ "$status" -eq 0 ] && [ "${1:-}" = year ]; then
  echo
  bash "$root/examples/year.sh" || status=$?
elif [ "$status" -eq 0 ]; then
  echo
  echo "== starting two job workers (vosk-job --worker --jobs 2)"
  setsid "$build/bin/vosk-job" --worker --jobs 2 >"$home/demo-workers.log" 2>&1 &
  echo $! >"$workers_pid"
  bash "$root/examples/payroll-day.sh" DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03 || status=$?
  if [ "$status" -eq 0 ]; then
    echo
    "$build/bin/vosk-script" "$root/examples/payroll.vbs" ytd 2024-02-09 || status=$?
  fi
fi
stop_workers

where
if [ "$status" -ne 0 ]; then
  echo "demo: the main job failed (exit code $status)" >&2
  exit "$status"
fi
