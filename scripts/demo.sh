#!/usr/bin/env bash
# Sets up a runnable installation and runs the main job:
#   1. installs the build tools if any is missing (scripts/install-deps.sh), configures and builds
#      the programs and servers (incrementally),
#   2. registers the servers into the runtime home and creates the demo database there afresh,
#   3. runs examples/hire.vbs, which hires four employees into the demo company (a salaried
#      manager, an hourly baker and a 1099 contractor paid bi-weekly, a salaried accountant paid
#      semi-monthly), enrols them in the medical and dental plans under section 125, and prints
#      them,
#   4. pays them, in check-date order: the first semi-monthly payroll of 2024 (DEMO-S-2024-01) and
#      the first two bi-weekly ones (DEMO-B-2024-02, -03). For each, examples/payroll.vbs enters the
#      period's pay, vosk-job runs the calculation step (each paycheck calculated and committed to
#      history), the accrual step (vacation and sick leave accrued, leave taken drawn from the
#      balances), the check numbering, the billing step (the service bureau's invoice for the
#      payroll) and the finish step; payroll.vbs prints the payroll register and the invoice is
#      printed after it. Then payroll.vbs prints the employees' year-to-date totals,
#   5. says where the home and the database are.
#
# Usage: scripts/demo.sh
# Environment:
#   VOSK_BUILD     build directory (default: build/ in the repository)
#   VOSK_HOME      runtime home (default: $XDG_DATA_HOME/vosk or ~/.local/share/vosk)
#   VOSK_JOBS      parallel build jobs (default: the number of processors)
#   VOSK_NO_BUILD  set to 1 to skip step 1 and use the build directory as it is
#
# Every run recreates the demo database, so it can be run again at any time, and an interrupted
# run is mended by the next one: the build is incremental, the registry is rewritten atomically
# and the database is built beside the old one and renamed into place only when complete.
set -euo pipefail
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

bash "$root/db/demo/load-demo.sh" "$build"

# One payroll: the pay entered, calculated and committed by the calculation job, the run
# finished, and the register printed from history.
run_payroll() {
  local calendar=$1 entered employees
  echo
  echo "== paying $calendar: entering the pay (examples/payroll.vbs enter)"
  entered=$("$build/bin/vosk-script" "$root/examples/payroll.vbs" enter "$calendar") || { echo "$entered"; return 1; }
  echo "$entered"
  employees=$(printf '%s\n' "$entered" | sed -n 's/^employees: //p')
  echo "== calculating and committing $calendar (vosk-job VoskProcPayroll.PaycheckCalc)"
  "$build/bin/vosk-job" $job_output VoskProcPayroll.PaycheckCalc co=DEMO "CalendarId=$calendar" "emps=$employees" || return 1
  echo "== accruing vacation and sick leave for $calendar (vosk-job VoskProcPayroll.CalcAccruals)"
  "$build/bin/vosk-job" $job_output VoskProcPayroll.CalcAccruals co=DEMO "CalendarId=$calendar" || return 1
  echo "== numbering the checks of $calendar (vosk-job VoskProcPayroll.AssignChkNbrs)"
  "$build/bin/vosk-job" $job_output VoskProcPayroll.AssignChkNbrs co=DEMO "CalendarId=$calendar" || return 1
  echo "== billing DEMO for $calendar (vosk-job VoskProcPayroll.GenBilling)"
  "$build/bin/vosk-job" $job_output VoskProcPayroll.GenBilling co=DEMO "CalendarId=$calendar" || return 1
  echo "== finishing $calendar (vosk-job VoskProcPayroll.PayrollFinish)"
  "$build/bin/vosk-job" $job_output VoskProcPayroll.PayrollFinish co=DEMO "CalendarId=$calendar" || return 1
  echo
  "$build/bin/vosk-script" "$root/examples/payroll.vbs" register "$calendar"
  echo
  print_invoice "$calendar"
}

# The service bureau's invoice of one payroll, as the billing step stored it: its lines (product,
# count x rate + price, discount, total) and its amount.
print_invoice() {
  local calendar=$1
  "$build/bin/vosk-sql" -e "SELECT number, amount, line1 FROM SInvoices WHERE co = 'DEMO' AND calendarId = '$calendar'" |
    tail -n +2 | awk -F'\t' -v c="$calendar" '{ printf "Invoice %s of DEMO, %s: %s\n", $1, c, $3 }'
  "$build/bin/vosk-sql" -e "SELECT d.productName, d.description, d.quantity, d.count, d.rate, d.price, d.total,
      ISNULL(d.discountType, ''), d.discount
      FROM SInvoices i JOIN SInvoiceDetail d ON d.invoiceguid = i.invoiceguid
      WHERE i.co = 'DEMO' AND i.calendarId = '$calendar' ORDER BY d.lineNumber" |
    tail -n +2 | awk -F'\t' '{
      less = ""
      if ($9 + 0 != 0) less = ($8 == "%") ? sprintf("less %g%%", $9) : sprintf("less %.2f", $9)
      printf "    %-8s %-22s %6.2f x %5.2f + %8.2f %-10s %10.2f\n", $1, $2, $4, $5, $6, less, $7 }'
  "$build/bin/vosk-sql" -e "SELECT amount FROM SInvoices WHERE co = 'DEMO' AND calendarId = '$calendar'" |
    tail -n +2 | awk '{ printf "  amount %75.2f\n", $1 }'
}

# The job's progress: a bar on a terminal, plain lines otherwise.
job_output=
[ -t 1 ] || job_output=--plain

echo "== running the main job: examples/hire.vbs"
status=0
"$build/bin/vosk-script" "$root/examples/hire.vbs" || status=$?
for calendar in DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03; do
  if [ "$status" -eq 0 ]; then
    run_payroll "$calendar" || status=$?
  fi
done
if [ "$status" -eq 0 ]; then
  echo
  "$build/bin/vosk-script" "$root/examples/payroll.vbs" ytd 2024-02-09 || status=$?
fi

echo
echo "runtime home: $home"
echo "database:     $home/vosk.db"
if [ "$status" -ne 0 ]; then
  echo "demo: the main job failed (exit code $status)" >&2
  exit "$status"
fi
