#!/usr/bin/env bash
# The demo company's year: every payroll of 2024 that is still to be paid, of both its calendars
# (biweekly and semimonthly), in check-date order, each paid on its own processing day.
#
# A bureau pays a payroll a couple of banking days before its check date, and the bank file it
# sends is dated that day. To replay a year in a few minutes, each payroll's work runs with the
# clock of its processing day: VOSK_CLOCK (platform/com/processclock.h) makes the programs and the
# job workers read that day's date and time while they work, so every payroll's NACHA file carries
# its own creation date and the file ID modifiers of a day start again at A, as a bank expects.
# The processing day is the second weekday before the check date that is not a Federal Reserve
# holiday (SBankHoliday), at 09:00.
#
# For each payroll, examples/payroll-day.sh enters the pay, submits the payroll and follows two job
# workers through its chain; its whole report (register, liabilities, transfers, ACH file,
# invoice) goes to output/DEMO/year/<calendar>.txt in the runtime home, and one line a payroll is
# printed here: check date, processing day, checks, gross, net, the ACH file.
#
# The demo must be loaded and hired first (`bash scripts/demo.sh year` does both, then runs this).
# Usage: examples/year.sh
# Environment: VOSK_BUILD (default build/), VOSK_HOME as the programs read it, VOSK_DSN as for
# examples/payroll-day.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOSK_BUILD:-$root/build}
if [ -n "${VOSK_HOME:-}" ]; then
  home=$VOSK_HOME
elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  home=$XDG_DATA_HOME/vosk
else
  home=$HOME/.local/share/vosk
fi
export VOSK_HOME=$home

source_args=()
if [ -n "${VOSK_DSN:-}" ]; then
  case "$VOSK_DSN" in
    *=*) source_args=(--connect "$VOSK_DSN") ;;
    *) source_args=(--dsn "$VOSK_DSN") ;;
  esac
fi
sql() {
  "$build/bin/vosk-sql" "${source_args[@]}" -e "$1" | tail -n +2
}

reports=$home/output/DEMO/year
mkdir -p "$reports"

# The job workers of one processing day: started with that day's clock, stopped after its payroll.
workers_pid=
start_workers() {
  setsid "$build/bin/vosk-job" --worker --jobs 2 >>"$home/year-workers.log" 2>&1 &
  workers_pid=$!
}
stop_workers() {
  [ -n "$workers_pid" ] || return 0
  kill -TERM -- "-$workers_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 -- "-$workers_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL -- "-$workers_pid" 2>/dev/null || true
  wait "$workers_pid" 2>/dev/null || true
  workers_pid=
}
trap stop_workers EXIT

# Federal Reserve holidays of the year, one date a line.
holidays=$(sql "SELECT CONVERT(varchar(10), holidayDate, 120) FROM SBankHoliday WHERE holidayDate BETWEEN '2023-12-01' AND '2024-12-31'" | tr -d '\r')
processing_day() {  # processing_day CHECK-DATE
  local day=$1 banking=0
  while [ "$banking" -lt 2 ]; do
    day=$(date -d "$day - 1 day" +%F)
    case "$(date -d "$day" +%u)" in 6 | 7) continue ;; esac
    grep -qx "$day" <<<"$holidays" && continue
    banking=$((banking + 1))
  done
  echo "$day"
}

payrolls=$(sql "SELECT calendarId, CONVERT(varchar(10), checkDate, 120) FROM CCalendar
  WHERE co = 'DEMO' AND calendarId NOT LIKE 'DEMO-W-%' AND status IN ('Scheduled', 'Open')
    AND checkDate BETWEEN '2024-01-01' AND '2024-12-31'
  ORDER BY checkDate, calendarId" | tr -d '\r')
count=$(grep -c . <<<"$payrolls" || true)
echo "== paying DEMO's $count payrolls of 2024 still to be paid, each on its processing day"
printf '%-15s %-10s %-10s %6s %12s %12s  %s\n' calendar "check date" processed checks gross net "ACH file"
status=0
while IFS=$'\t' read -r calendar check; do
  [ -n "$calendar" ] || continue
  day=$(processing_day "$check")
  export VOSK_CLOCK="$day 09:00:00@$(date +%s)"
  start_workers
  if ! bash "$root/examples/payroll-day.sh" "$calendar" >"$reports/$calendar.txt" 2>"$reports/$calendar.err"; then
    stop_workers
    echo "year.sh: the payroll $calendar failed (its report: $reports/$calendar.txt):" >&2
    tail -20 "$reports/$calendar.err" >&2
    status=1
    break
  fi
  stop_workers
  IFS=$'\t' read -r checks gross net < <(sql "SELECT COUNT(*), ISNULL(SUM(gross), 0), ISNULL(SUM(net), 0)
    FROM EPayHist WHERE co = 'DEMO' AND CALENDARID = '$calendar' AND ISNULL(IsVoid, 0) = 0" | tr -d '\r')
  file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = '$calendar'" | tr -d '\r')
  printf '%-15s %-10s %-10s %6s %12.2f %12.2f  %s\n' "$calendar" "$check" "$day" "$checks" "$gross" "$net" \
    "${file:+${file#"$home"/}}"
done <<<"$payrolls"
unset VOSK_CLOCK
exit "$status"
