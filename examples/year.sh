#!/usr/bin/env bash
# The demo company's year 2024, as a service bureau works it:
#   1. every payroll of the year that is still to be paid, of both its calendars (biweekly and
#      semimonthly) and the year-end bonus payroll, in check-date order, each paid on its own
#      processing day by two job workers; the changes of staff are entered on the processing day
#      of the payroll that first pays them (examples/events.vbs: the accountant's raise from
#      1 July, the baker's resignation after 13 October);
#   2. after each quarter, on the first banking day after it, the quarter's California wage file
#      (the quarterly wage-file step, VoskProcPayroll.QtrMagMedia, over the company's "CAQTR"
#      task of the quarter, written by the California writer); on the last banking day of each
#      month, the month's new hires reported to California's registry (the new-hire step of the
#      bureau, VoskProcPayroll.NewHire, with the set-up "CANH": a file of national W-4 new-hire
#      records, written by a job worker of that day; the contractor, paid on a 1099, is no new
#      hire);
#   3. the year end, on 15 January 2025: the W-2 calculation, the W-2s printed (the employee
#      copies B, C and 2 with the extra copy, and the employer's copy), the W-3, the 1099
#      calculation with the 1099-NEC printed and its 1096, the EFW2 wage file with its Form 6559
#      report (checked by vosk-efw2check);
#   4. each employee's year-to-date totals (examples/payroll.vbs ytd), then the year's summary:
#      per employee the W-2 boxes 1-6, 12 and 15-19 and the contractor's 1099-NEC box 1; the W-3
#      totals; per quarter the wage file's totals and where it is; each month's new hires and their
#      file; where the PDFs and files are.
#
# A bureau pays a payroll a couple of banking days before its check date, and the bank file it
# sends is dated that day. To replay a year in a few minutes, each day's work runs with the clock
# of its own day: VOSK_CLOCK (platform/com/processclock.h) makes the programs and the job workers
# read that day's date and time while they work, so every payroll's NACHA file carries its own
# creation date and the file ID modifiers of a day start again at A, as a bank expects. The
# processing day is the second weekday before the check date that is not a Federal Reserve
# holiday (SBankHoliday), at 09:00. Every job queued that day carries the day's clock in its row
# (SJob.clock), and whichever worker takes it, of this machine or another, runs it with that clock.
#
# For each payroll, examples/payroll-day.sh enters the pay, submits the payroll and follows two job
# workers through its chain; its whole report (register, liabilities, transfers, ACH file,
# invoice) goes to output/DEMO/year/<calendar>.txt in the runtime home, and one line a payroll is
# printed here: check date, processing day, checks, gross, net, the ACH file. The filings and forms
# go to output/DEMO/2024/ (quarterly/, newhire/, w2/, w3/, 1099/, efw2/), each step's log to
# output/DEMO/2024/logs/. The progress of each payroll and of the year end goes to the error
# stream (a line redrawn in place on a terminal), so what is printed here is the same every run.
#
# The demo must be loaded and hired first (`bash scripts/demo.sh year` does both, then runs this).
# Run again on a home whose year is paid, it pays nothing more (a paid payroll's line is printed
# as it was) and files the quarters and the year end again, each step replacing what it made
# before; the new hires, reported once, keep their first report and their month's file. So it
# prints the same.
# Usage: examples/year.sh          the year, as above
#        examples/year.sh worker   one more job worker for the year, started from another shell
#                                  with the same VOSK_HOME and VOSK_DSN (see below); on another
#                                  machine, `scripts/demo.sh worker` makes one
# Environment: VOSK_BUILD (default build/), VOSK_HOME as the programs read it, VOSK_DSN as for
# examples/payroll-day.sh; VOSK_DEMO_YEAR=payrolls stops after the payrolls (no filings, no year
# end: the tests' shared year of payrolls is made so).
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
case "${VOSK_DEMO_YEAR:-}" in
  "" | payrolls) ;;
  *) echo "year.sh: VOSK_DEMO_YEAR is \"payrolls\" or empty, not \"$VOSK_DEMO_YEAR\"" >&2; exit 2 ;;
esac

source_args=()
if [ -n "${VOSK_DSN:-}" ]; then
  case "$VOSK_DSN" in
    *=*) source_args=(--connect "$VOSK_DSN") ;;
    *) source_args=(--dsn "$VOSK_DSN") ;;
  esac
fi
sql() {
  "$build/bin/vosk-sql" "${source_args[@]}" -e "$1" | tail -n +2 | tr -d '\r'
}

reports=$home/output/DEMO/year
filings=$home/output/DEMO/2024
mkdir -p "$reports"

# The job workers of one day: started with that day's clock, in a session of their own, stopped
# after its work. Their process is named in demo-workers.pid in the home, so that workers left
# running by a run that was killed outright are stopped by the next run (this script or
# scripts/demo.sh) before it does anything else. Further workers (`examples/year.sh worker`
# below, or `scripts/demo.sh worker` on another machine) need nothing of the day: each job carries
# its clock.
source "$root/examples/workers.sh"

# `examples/year.sh worker`: one further job worker for the year, started from another shell with
# the same VOSK_HOME (and VOSK_DSN) as the year's run, before it or while it pays. It starts once
# the year's database stands and its own workers run (named in demo-workers.pid), then takes jobs
# of the payroll days (and of the year end) beside them, each with the clock its job was queued
# with, and is started again should it end; its lines go to year-worker-<pid>.log in the home. It
# runs until it is stopped (Ctrl-C); a job it runs is finished first.
if [ "${1:-}" = worker ]; then
  worker=
  trap '[ -n "$worker" ] && kill -TERM "$worker" 2>/dev/null && wait "$worker"; exit 0' INT TERM
  echo "year.sh worker: a further job worker of the year in $home (Ctrl-C stops it)" >&2
  year_works() {
    local pid
    pid=$(cat "$workers_pid" 2>/dev/null || true)
    [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- 'vosk-job --worker'
  }
  while :; do
    until year_works; do sleep 0.2; done
    "$build/bin/vosk-job" --worker >>"$home/year-worker-$$.log" 2>&1 &
    worker=$!
    wait "$worker" || true
    worker=
    sleep 1
  done
fi
stop_workers
trap stop_workers EXIT

# Federal Reserve holidays of the year, one date a line.
holidays=$(sql "SELECT CONVERT(varchar(10), holidayDate, 120) FROM SBankHoliday WHERE holidayDate BETWEEN '2023-12-01' AND '2025-01-31'")
banking_day() {  # banking_day DATE: whether the banks are open on it
  case "$(date -d "$1" +%u)" in 6 | 7) return 1 ;; esac
  ! grep -qx "$1" <<<"$holidays"
}
processing_day() {  # processing_day CHECK-DATE
  local day=$1 banking=0
  while [ "$banking" -lt 2 ]; do
    day=$(date -d "$day - 1 day" +%F)
    banking_day "$day" && banking=$((banking + 1))
  done
  echo "$day"
}
first_banking_day_after() {  # first_banking_day_after DATE
  local day
  day=$(date -d "$1 + 1 day" +%F)
  until banking_day "$day"; do day=$(date -d "$day + 1 day" +%F); done
  echo "$day"
}
relative() { echo "${1#"$home"/}"; }

# ------------------------------------------------------------------------------ the quarters

# Each quarter's wage file: its task's key in a task list, the step run in the task-file mode the
# filing dispatcher uses, its files in output/DEMO/2024/quarterly/Q<n>/.
quarter_ends=(2024-03-31 2024-06-30 2024-09-30 2024-12-31)
next_quarter=1
file_quarter() {  # file_quarter N
  local n=$1 day folder task log
  day=$(first_banking_day_after "${quarter_ends[$((n - 1))]}")
  folder=$filings/quarterly/Q$n
  task=DEMO-CAQTR-2024Q$n-MM
  log=$filings/logs/quarter-$n.log
  rm -rf "$folder"
  mkdir -p "$folder" "$filings/logs"
  printf '%s\r\n' "$task" >"$folder/tasks.lst"
  echo "$(date -d "${quarter_ends[$((n - 1))]}" +%Y)Q$n: filing the wage file on $day" >&2
  if ! VOSK_CLOCK="$day 15:00:00" "$build/bin/vosk-job" --plain VoskProcPayroll.QtrMagMedia co=DEMO TaskCode=CAQTR \
      preparer=BUREAU "OutputFilename1=$folder/CA.txt" "TransmittalFilename=$folder/CA-transmittal.txt" \
      "MTDataFilename=$folder/CA-MT.txt" "TaskListFile=$folder/tasks.lst" >"$log" 2>&1 || [ ! -f "$folder/CA.txt" ]; then
    echo "year.sh: the wage file of 2024Q$n failed (its log: $log):" >&2
    tail -20 "$log" >&2
    return 1
  fi
  printf '%-15s %-10s %-10s %s\n' "2024Q$n" "wage file" "$day" "$(relative "$folder/CA.txt")"
}
# Files the quarters that ended before a day.
file_quarters_before() {  # file_quarters_before DATE
  while [ "$next_quarter" -le 4 ] && [[ "${quarter_ends[$((next_quarter - 1))]}" < "$1" ]]; do
    file_quarter "$next_quarter" || return 1
    next_quarter=$((next_quarter + 1))
  done
}

# Each month's new hires, on the month's last banking day: the bureau's new-hire step stamps the
# hires of the set-up "CANH" not reported yet and queues the file its specification writes (one
# W-4 record a hire), and a job worker of that day writes it. The month's file goes to
# output/DEMO/2024/newhire/DEMO-2024-<mm>-newhires.txt, copied from the batches stamped that
# month (SNewHireBatch); a month without a new hire has no file. A month whose file is there was
# reported; one killed part way is run again: the step queues the file of a batch it stamped and
# did not queue, stamps nobody twice, and the worker writes what is still to write.
last_banking_day() {  # last_banking_day YYYY-MM
  local day
  day=$(date -d "$1-01 + 1 month - 1 day" +%F)
  until banking_day "$day"; do day=$(date -d "$day - 1 day" +%F); done
  echo "$day"
}
next_month=1
report_month() {  # report_month N
  local month day next log file files name
  month=$(printf '2024-%02d' "$1")
  day=$(last_banking_day "$month")
  next=$(date -d "$month-01 + 1 month" +%F)
  file=$filings/newhire/DEMO-$month-newhires.txt
  log=$filings/logs/newhire-$month.log
  mkdir -p "$filings/newhire" "$filings/logs"
  if [ ! -f "$file" ]; then
    echo "$month: reporting the new hires on $day" >&2
    if ! VOSK_CLOCK="$day 16:00:00" "$build/bin/vosk-job" --plain VoskProcPayroll.NewHire co=DEMO SB=1 \
        newhireSetupCode=CANH >"$log" 2>&1 ||
       ! VOSK_CLOCK="$day 16:05:00" "$build/bin/vosk-job" --worker --once >>"$log" 2>&1; then
      echo "year.sh: the new hires of $month failed (its log: $log):" >&2
      tail -20 "$log" >&2
      return 1
    fi
    files=$(sql "SELECT fileName FROM SNewHireBatch WHERE batch >= '$month-01' AND batch < '$next' ORDER BY batch, fileName")
    if [ -n "$files" ]; then
      : >"$file.part"
      while IFS= read -r name; do
        if [ ! -f "$name" ]; then
          echo "year.sh: the new-hire file $name of $month was not written (its log: $log)" >&2
          rm -f "$file.part"
          return 1
        fi
        cat "$name" >>"$file.part"
      done <<<"$files"
      mv -f "$file.part" "$file"
    fi
  fi
  if [ -f "$file" ]; then
    printf '%-15s %-10s %-10s %s\n' "$month" "new hires" "$day" "$(relative "$file")"
  else
    printf '%-15s %-10s %-10s %s\n' "$month" "new hires" "$day" "none"
  fi
}
# Reports the months whose last banking day is before a day.
report_months_before() {  # report_months_before DATE
  while [ "$next_month" -le 12 ] && [[ "$(last_banking_day "$(printf '2024-%02d' "$next_month")")" < "$1" ]]; do
    report_month "$next_month" || return 1
    next_month=$((next_month + 1))
  done
}

# ------------------------------------------------------------------------------ the payrolls

# A paid payroll's line: check date, processing day, checks, gross, net, its NACHA file.
payroll_line() {  # payroll_line CALENDAR CHECK-DATE DAY
  local checks gross net file
  IFS=$'\t' read -r checks gross net < <(sql "SELECT COUNT(*), ISNULL(SUM(gross), 0), ISNULL(SUM(net), 0)
    FROM EPayHist WHERE co = 'DEMO' AND CALENDARID = '$1' AND ISNULL(IsVoid, 0) = 0")
  file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = '$1'")
  printf '%-15s %-10s %-10s %6s %12.2f %12.2f  %s\n' "$1" "$2" "$3" "$checks" "$gross" "$net" \
    "${file:+$(relative "$file")}"
}

# The changes of staff, entered before the payroll that first pays them.
declare -A events=([DEMO-S-2024-13]=raise [DEMO-B-2024-21]=terminate)

# Every payroll of the year; one paid before (by an earlier run of this script on the same home)
# is not paid again, and its line is printed as it was.
payrolls=$(sql "SELECT calendarId, CONVERT(varchar(10), checkDate, 120), status FROM CCalendar
  WHERE co = 'DEMO' AND calendarId NOT LIKE 'DEMO-W-%' AND status IN ('Scheduled', 'Open', 'Processed')
    AND checkDate BETWEEN '2024-01-01' AND '2024-12-31'
  ORDER BY checkDate, calendarId")
count=$(grep -c . <<<"$payrolls" || true)
due=$(grep -vc $'\tProcessed$' <<<"$payrolls" || true)
echo "== DEMO's $count payrolls of 2024, each paid on its processing day"
[ -n "${VOSK_DEMO_YEAR:-}" ] ||
  echo "   (and each month's new hires reported on its last banking day, each quarter's California wage file filed on the first banking day after it)"
echo "year.sh: $due of the $count payrolls still to be paid" >&2
printf '%-15s %-10s %-10s %6s %12s %12s  %s\n' calendar "check date" processed checks gross net "ACH file"
status=0
while IFS=$'\t' read -r calendar check state; do
  [ -n "$calendar" ] || continue
  day=$(processing_day "$check")
  if [ -z "${VOSK_DEMO_YEAR:-}" ]; then
    report_months_before "$day" && file_quarters_before "$day" || { status=1; break; }
  fi
  export VOSK_CLOCK="$day 09:00:00@$(date +%s)"
  if [ "$state" = Processed ]; then
    [ -f "$reports/$calendar.event" ] && echo "  on $day: $(cat "$reports/$calendar.event")"
    payroll_line "$calendar" "$check" "$day"
    continue
  fi
  if [ -n "${events[$calendar]:-}" ]; then
    if ! "$build/bin/vosk-script" "$root/examples/events.vbs" "${events[$calendar]}" >"$reports/$calendar.event" 2>&1; then
      echo "year.sh: the change before $calendar failed:" >&2
      cat "$reports/$calendar.event" >&2
      status=1
      break
    fi
    echo "  on $day: $(cat "$reports/$calendar.event")"
  fi
  start_workers 2 "$home/year-workers.log"
  if ! bash "$root/examples/payroll-day.sh" "$calendar" >"$reports/$calendar.txt" 2>"$reports/$calendar.err"; then
    stop_workers
    echo "year.sh: the payroll $calendar failed (its report: $reports/$calendar.txt):" >&2
    tail -20 "$reports/$calendar.err" >&2
    status=1
    break
  fi
  stop_workers
  payroll_line "$calendar" "$check" "$day"
done <<<"$payrolls"
unset VOSK_CLOCK
[ "$status" -eq 0 ] || exit "$status"
if [ -z "${VOSK_DEMO_YEAR:-}" ]; then report_months_before 2025-01-01 && file_quarters_before 2025-01-01 || exit 1; fi
echo
"$build/bin/vosk-script" "$root/examples/payroll.vbs" ytd 2024-12-31
[ -z "${VOSK_DEMO_YEAR:-}" ] || exit 0

# ------------------------------------------------------------------------------ the year end

year_end=2025-01-15
echo
echo "== the year end of 2024, on $year_end (its files in $(relative "$filings")/)"
# The forms are made afresh.
rm -rf "$filings/w2" "$filings/w3" "$filings/1099" "$filings/efw2"
mkdir -p "$filings/w2" "$filings/w3" "$filings/1099" "$filings/efw2" "$filings/logs"

# The year's tax-form process and the company's 1099-NEC set-up (box 1 from the regular
# earnings), made once.
if [ "$(sql "SELECT COUNT(*) FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'")" = 0 ]; then
  "$build/bin/vosk-sql" "${source_args[@]}" "$root/db/demo/year-end.sql" >/dev/null
fi

steps_done=0
steps_total=10
# Runs one year-end step with vosk-job, its log in logs/, each with the clock of the year end's
# day at its own minute; a failure ends the year with the log's last lines.
step() {  # step TITLE PROGID [PROPERTY=VALUE...]
  local title=$1 progid=$2 log
  shift 2
  steps_done=$((steps_done + 1))
  log=$filings/logs/$(printf '%02d' "$steps_done")-${progid#VoskProcPayroll.}.log
  progress "$title"
  if ! VOSK_CLOCK="$year_end 09:$(printf '%02d' "$steps_done"):00" "$build/bin/vosk-job" --plain "$progid" co=DEMO "$@" \
      >"$log" 2>&1; then
    [ -t 2 ] && printf '\n' >&2
    echo "year.sh: the year end's step \"$title\" failed (its log: $log):" >&2
    tail -20 "$log" >&2
    exit 1
  fi
}
progress() {  # progress TEXT: the year end's line, steps done of the steps
  local line width=30 filled
  line="year end: $((steps_done - 1)) of $steps_total steps done, running: $1"
  if [ -t 2 ]; then
    filled=$(((steps_done - 1) * width / steps_total))
    printf '\r\033[K[%s%s] %s' "$(printf '%*s' "$filled" '' | tr ' ' '#')" \
      "$(printf '%*s' $((width - filled)) '' | tr ' ' '-')" "$line" >&2
  else
    printf '  %s\n' "$line" >&2
  fi
}

step "the W-2 calculation" VoskProcPayroll.CalcW2 taxFormProcessId=YE2024
step "the W-2s, employee copies" VoskProcPayroll.PrintW2 taxFormProcessId=YE2024 Stock=W2-4UP \
  YearEndDate=12/31/2024 PDF=1 "PDFPath=$filings/w2/DEMO-2024-W2-employee.pdf" copytype=1
step "the W-2s, employer's copy" VoskProcPayroll.PrintW2 taxFormProcessId=YE2024 Stock=W2-4UP \
  YearEndDate=12/31/2024 PDF=1 "PDFPath=$filings/w2/DEMO-2024-W2-employer.pdf" copytype=2
step "the W-3" VoskProcPayroll.TaxFormW3 taxFormProcessId=YE2024 YearEndDate=12/31/2024 W3Preparer=BUREAU \
  W3Stock=W2-4UP PDF=1 ClientCopy=1 "PDFPath=$filings/w3" ClientFormTimeStamp=20250115090000
step "the 1099 calculation" VoskProcPayroll.Calc1099 taxFormProcessId=YE2024
step "the 1099-NEC, recipient copies" VoskProcPayroll.Print1099 formCode=1099NEC taxFormProcessId=YE2024 \
  Stock=1099-BLANK YearEndDate=12/31/2024 PDF=1 "PDFPath=$filings/1099" copytype=1
# The print run names its file with the moment it ran; the demo keeps it under a name of its own,
# so that runs compare.
necs=("$filings"/1099/1099NEC24_DEMO_EE_*.PDF)
[ ${#necs[@]} = 1 ] && [ -f "${necs[0]}" ] || { echo "year.sh: the 1099-NEC print run made ${#necs[@]} files" >&2; exit 1; }
mv -f "${necs[0]}" "$filings/1099/DEMO-2024-1099NEC-recipient.pdf"
step "the 1096" VoskProcPayroll.TaxForm1096 taxFormProcessId=YE2024 YearEndDate=12/31/2024 Preparer=BUREAU \
  1096Stock=1099-BLANK formCode=1099NEC PDF=1 ClientCopy=1 "PDFPath=$filings/1099"
step "the EFW2 wage file and its Form 6559" VoskProcPayroll.MMRef "MMRefFileLocation=$filings/efw2/" \
  MMRefYearEnd=12/31/2024 MMRefMaxSize=1000000 MMRefPreparer=BUREAU "MMRefCompanies=|DEMO|" MMRefPrinter=PLAIN
steps_done=$((steps_done + 1))
progress "the EFW2 file checked (vosk-efw2check)"
if ! "$build/bin/vosk-efw2check" "$filings/efw2/W2REPORT.1" >"$filings/logs/$steps_done-efw2check.log" 2>&1; then
  echo "year.sh: the EFW2 file does not pass the checker:" >&2
  cat "$filings/logs/$steps_done-efw2check.log" >&2
  exit 1
fi
# What the steps queued (the forms filed in the storeroom and moved to their folders, the print
# of the Form 6559): a worker of the year end's day runs it all.
steps_done=$((steps_done + 1))
progress "the queued jobs: storeroom, moves, print"
if ! VOSK_CLOCK="$year_end 09:30:00" "$build/bin/vosk-job" --worker --once >"$filings/logs/$steps_done-worker.log" 2>&1 ||
   [ "$(sql "SELECT COUNT(*) FROM SJob WHERE co = 'DEMO' AND state IN ('failed', 'cancelled')")" != 0 ]; then
  [ -t 2 ] && printf '\n' >&2
  echo "year.sh: a job of the year end failed:" >&2
  "$build/bin/vosk-job" --status co=DEMO | grep -v ' complete ' >&2 || true
  exit 1
fi
steps_done=$((steps_done + 1))
progress "done"
[ -t 2 ] && printf '\n' >&2

# ------------------------------------------------------------------------------ the summary

# A key's value of a packed block ("key=value&...", escapes undone).
value() {  # value BLOCK KEY
  tr '&' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { v = substr($0, length(k) + 2)
    gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v; exit }'
}
money() { awk -v v="${1:-0}" 'BEGIN { printf "%.2f", v }'; }

echo
echo "W-2s of DEMO for 2024 (boxes 1-6, 12, 16-19):"
declare -A w3
while IFS=$'\t' read -r id employee federal state local; do
  [ -n "$id" ] || continue
  echo "  employee $id: $(value "$employee" firstname) $(value "$employee" lastname), SSN $(value "$employee" ssn)"
  printf '     1 wages, tips, other compensation %10s    2 federal income tax withheld %10s\n' \
    "$(money "$(value "$federal" FedWages)")" "$(money "$(value "$federal" FedWithheld)")"
  printf '     3 social security wages           %10s    4 social security tax withheld %9s\n' \
    "$(money "$(value "$federal" SSWages)")" "$(money "$(value "$federal" SSWithheld)")"
  printf '     5 Medicare wages and tips         %10s    6 Medicare tax withheld       %10s\n' \
    "$(money "$(value "$federal" MedWages)")" "$(money "$(value "$federal" MedWithheld)")"
  for key in FedWages FedWithheld SSWages SSWithheld MedWages MedWithheld; do
    w3[$key]=$(awk -v a="${w3[$key]:-0}" -v b="$(value "$federal" "$key")" 'BEGIN { printf "%.2f", a + b }')
  done
  box12=$(tr '&' '\n' <<<"$federal" | awk -F= '$1 ~ /^Box12[A-Z]+$/ && $2 + 0 != 0 { printf "%s%s %.2f", (n++ ? ", " : ""), substr($1, 6), $2 }')
  echo "    12 ${box12:-none}"
  n=1
  while st=$(value "$state" "State$n") && [ -n "$st" ]; do
    printf '    15 %-2s  16 state wages %10s   17 state income tax %10s\n' "$st" \
      "$(money "$(value "$state" "${st}Wages")")" "$(money "$(value "$state" "${st}Withheld")")"
    n=$((n + 1))
  done
  n=1
  while lc=$(value "$local" "Local$n") && [ -n "$lc" ]; do
    printf '    20 %-8s  18 local wages %10s   19 local income tax %10s\n' "$lc" \
      "$(money "$(value "$local" "${lc}Wages")")" "$(money "$(value "$local" "${lc}Withheld")")"
    n=$((n + 1))
  done
  [ "$n" -gt 1 ] || echo "    18, 19 no local tax"
done < <(sql "SELECT LTRIM(id), CAST(employeeData AS varchar(4000)), CAST(federalData AS varchar(4000)),
                ISNULL(CAST(stateData AS varchar(4000)), ''), ISNULL(CAST(localData AS varchar(4000)), '')
              FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND runType = 'Original' ORDER BY id")
echo
echo "1099-NEC of DEMO for 2024:"
while IFS=$'\t' read -r id employee form; do
  [ -n "$id" ] || continue
  printf '  contractor %s: %s %s, TIN %s: 1 nonemployee compensation %10s\n' "$id" "$(value "$employee" firstname)" \
    "$(value "$employee" lastname)" "$(value "$employee" ssn)" "$(money "$(value "$form" Box1)")"
done < <(sql "SELECT LTRIM(id), CAST(employeeData AS varchar(4000)), CAST(formData AS varchar(4000)) FROM CTaxForm
              WHERE co = 'DEMO' AND taxForm = '1099NEC' AND runType = 'Original' ORDER BY id")
echo
forms=$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND runType = 'Original'")
echo "W-3 of DEMO for 2024 ($forms W-2s):"
printf '     1 wages, tips, other compensation %10s    2 federal income tax withheld %10s\n' "${w3[FedWages]:-0.00}" "${w3[FedWithheld]:-0.00}"
printf '     3 social security wages           %10s    4 social security tax withheld %9s\n' "${w3[SSWages]:-0.00}" "${w3[SSWithheld]:-0.00}"
printf '     5 Medicare wages and tips         %10s    6 Medicare tax withheld       %10s\n' "${w3[MedWages]:-0.00}" "${w3[MedWithheld]:-0.00}"
echo
echo "California wage files of DEMO for 2024 (employees, UI wages, state income tax wages, tax withheld):"
for n in 1 2 3 4; do
  file=$filings/quarterly/Q$n/CA.txt
  tr -d '\r' <"$file" | awk -v q="2024Q$n" -v f="$(relative "$file")" '/^T/ {
      printf "  %s %4d %12.2f %12.2f %10.2f  %s\n", q, substr($0, 2, 7) + 0, substr($0, 27, 14) / 100,
        substr($0, 199, 14) / 100, substr($0, 213, 14) / 100, f }'
done
echo
echo "New hires of DEMO reported to California (W-4 records: SSN, name, hired):"
for file in "$filings"/newhire/DEMO-2024-*-newhires.txt; do
  [ -f "$file" ] || continue
  tr -d '\r' <"$file" | awk -v f="$(relative "$file")" '{
      name = substr($0, 44, 30); first = substr($0, 12, 16); sub(/ +$/, "", name); sub(/ +$/, "", first)
      printf "  employee %s: %s %s, hired %s  (%s)\n", substr($0, 3, 9), first, name, substr($0, 280, 8), f }'
done
echo
echo "Files of the year end:"
for f in w2/DEMO-2024-W2-employee.pdf w2/DEMO-2024-W2-employer.pdf w3/DEMO2024CLW3_20250115090000.PDF \
  1099/DEMO-2024-1099NEC-recipient.pdf 1099/DEMO_1099NEC1096_2024.pdf efw2/W2REPORT.1 efw2/W2REPORT.6559.pdf; do
  case "$f" in
    w2/*employee*) what="W-2s, employee copies B, C, 2 (open this one to review)" ;;
    w2/*) what="W-2s, employer's copy" ;;
    w3/*) what="W-3" ;;
    1099/*recipient*) what="1099-NEC, recipient copies" ;;
    1099/*) what="1096" ;;
    efw2/W2REPORT.1) what="EFW2 wage file (passes vosk-efw2check)" ;;
    efw2/*) what="Form 6559" ;;
  esac
  if [ -f "$filings/$f" ]; then
    printf '  %-58s %s\n' "$what" "$(relative "$filings/$f")"
  else
    echo "year.sh: the year end made no $what ($(relative "$filings/$f"))" >&2
    exit 1
  fi
done
