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
# payroll's whole report goes to output/DEMO/year/ in the home); each month's new hires and each
# quarter's California wage file; the year-to-date totals at the year's end; then the year end
# (W-2s, W-3, 1099-NEC and 1096, the EFW2 file and its Form 6559) into output/DEMO/2024/, and the year's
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
# With "worker" as its argument, this machine becomes one more worker host of a bureau whose
# database is on a PostgreSQL server (VOSK_DSN, its password in a libpq password file such as
# ~/.pgpass, never on a command line): it builds the programs, registers the servers in this
# machine's own runtime home and names VOSK_DSN as its data source "Vosk" (nothing else of the
# bureau's is copied: what a job needs travels with it or through the database), then runs job
# workers (vosk-job --worker --jobs 2, and any further worker options given after "worker") until
# Ctrl-C. Each job runs with the clock it was queued with, so the year's payroll days are worked
# on their own days here too. The files the jobs write go to the bureau's files folder (SFolder
# "Files"; a demo on a server names its home so), which this machine must mount at that same
# path: a worker that cannot write there refuses to start, naming it.
#
# The progress of each chain (jobs done of jobs queued, the steps running) is a line redrawn in
# place when the error stream is a terminal, plain lines otherwise; it goes to the error stream,
# so the standard output of two runs is the same.
#
# Usage: scripts/demo.sh [year | bureau]
#        scripts/demo.sh worker [--jobs N] [--lease SECONDS] ...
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
#                  names it as the home's "Vosk", so the programs and workers run on it too, and
#                  names the home as the installation's files folder (SFolder "Files") for the
#                  workers of other hosts
#
# Every run but the bureau's recreates the demo database, so it can be run again at any time, and an interrupted
# run is mended by the next one: the build is incremental, the registry is rewritten atomically
# and the database is built beside the old one and renamed into place only when complete. The
# workers of a run that was killed outright are stopped by the next run before anything else, and
# the ACH files of earlier runs are removed with the database they belong to.
set -euo pipefail
case "${1:-}" in
  "" | year | bureau | worker) ;;
  *) echo "usage: scripts/demo.sh [year | bureau] | scripts/demo.sh worker [worker options]" >&2; exit 2 ;;
esac
if [ "${1:-}" != worker ] && [ $# -gt 1 ]; then
  echo "usage: scripts/demo.sh [year | bureau] | scripts/demo.sh worker [worker options]" >&2
  exit 2
fi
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

# One more worker host: the servers registered in this machine's home, the bureau's server named
# as its data source, then workers until Ctrl-C (or SIGTERM), which finish the jobs they run.
if [ "${1:-}" = worker ]; then
  shift
  if [[ "${VOSK_DSN:-}" != *=* ]] || [[ "${VOSK_DSN,,}" != *driver=postgresql* ]]; then
    echo "demo.sh worker: VOSK_DSN must name the bureau's PostgreSQL server (Driver=PostgreSQL;Server=...)" >&2
    exit 2
  fi
  if [[ "${VOSK_DSN,,}" == *pwd=* || "${VOSK_DSN,,}" == *password=* ]]; then
    echo "demo.sh worker: give the password in a libpq password file (~/.pgpass, PGPASSFILE), not in VOSK_DSN" >&2
    exit 2
  fi
  echo "== registering the servers in $home"
  "$build/bin/vosk-regsvr" -s "$build/lib/libvosk_system.so" "$build/lib/libvosk_company.so" \
      "$build/lib/libvosk_help.so" "$build/lib/libvosk_vuvevevaderiz.so" "$build/lib/libVoskEmployee.so" \
      "$build/lib/libVoskProcPayroll.so"
  "$build/bin/vosk-sql" --home-source "$VOSK_DSN" >/dev/null
  echo "== job workers of $(hostname) on $VOSK_DSN (Ctrl-C stops them)"
  args=("$@")
  [[ " ${args[*]} " == *" --jobs "* ]] || args=(--jobs 2 "${args[@]}")
  exec "$build/bin/vosk-job" --worker "${args[@]}"
fi

# The job workers of this run: two, in a session of their own, stopped at the end (and by the next
# run if this one is killed outright). Their lines go to $home/demo-workers.log.
source "$root/examples/workers.sh"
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
# On a server, workers of other hosts may take the demo's jobs: the files they write are kept in
# this home, the installation's files folder, which those hosts mount at the same path.
if [[ "${VOSK_DSN:-}" == *=* ]] && [[ "${VOSK_DSN,,}" == *driver=postgresql* ]]; then
  quote="'"
  "$build/bin/vosk-sql" --connect "$VOSK_DSN" -e "DELETE FROM SFolder WHERE folderName = 'Files'
    INSERT INTO SFolder (folderName, path) VALUES ('Files', '${home//$quote/$quote$quote}')" >/dev/null
fi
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
  : >"$home/demo-workers.log"
  start_workers 2 "$home/demo-workers.log"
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
