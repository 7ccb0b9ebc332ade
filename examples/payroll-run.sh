#!/usr/bin/env bash
# The demo company's payrolls through the payroll run driver and the job queue, as a service
# bureau runs them: for each calendar entry given (default: the three payrolls of scripts/demo.sh),
#   1. examples/payroll.vbs queue enters the period's pay, closes the batch and leaves the entry
#      "Queued", as a submission does;
#   2. vosk-job VoskProcPayroll.PayrollProcess co=DEMO CalendarId=... numbers the payroll, marks it
#      "Processing" and queues the jobs of the company's services (the catalogue's chain for the
#      Payroll service: calculation, check numbering, general ledger and billing, finish);
#   3. two workers (vosk-job --worker --jobs 2 --once) run the queue to its end;
#   4. examples/payroll.vbs register prints the payroll register from history.
# The demo must be loaded and hired first (scripts/demo.sh does both, or db/demo/load-demo.sh and
# vosk-script examples/hire.vbs); a payroll already paid is refused by the driver.
#
# Usage: examples/payroll-run.sh [CALENDAR-ID ...]
# Environment: VOSK_BUILD (default build/), VOSK_HOME as the programs read it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOSK_BUILD:-$root/build}
calendars=("$@")
[ ${#calendars[@]} -gt 0 ] || calendars=(DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03)

for calendar in "${calendars[@]}"; do
  echo "== entering and submitting $calendar (examples/payroll.vbs queue)"
  "$build/bin/vosk-script" "$root/examples/payroll.vbs" queue "$calendar"
  echo "== running $calendar (vosk-job VoskProcPayroll.PayrollProcess)"
  "$build/bin/vosk-job" --plain VoskProcPayroll.PayrollProcess co=DEMO "CalendarId=$calendar"
  echo "== two workers run the queued jobs of $calendar"
  "$build/bin/vosk-job" --worker --jobs 2 --once
  status=$("$build/bin/vosk-sql" -e "SELECT status FROM CCalendar WHERE co = 'DEMO' AND calendarId = '$calendar'" |
    tail -n +2)
  if [ "$status" != Processed ]; then
    echo "payroll-run.sh: $calendar is $status after its jobs ran:" >&2
    "$build/bin/vosk-job" --status co=DEMO >&2
    exit 1
  fi
  echo
  "$build/bin/vosk-script" "$root/examples/payroll.vbs" register "$calendar"
  echo
done
