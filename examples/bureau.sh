#!/usr/bin/env bash
# A service bureau's year 2024 for its three client companies: the bakery in California (DEMO,
# hired by examples/hire.vbs), Allegheny Tool and Die in Pittsburgh, Pennsylvania (ALLEG, about
# forty paid every two weeks) and Brazos Freight Lines in Houston, Texas (BRAZOS, about thirty
# paid every week, one of them working in Illinois from July), whose staff come from the generated
# roster (db/demo/bureau/roster.awk) through the employee creator:
#   1. every payroll of 2024 of the three, each on its own processing day (the second banking day
#      before its check date, the date the programs read from VOSK_CLOCK, so each NACHA file is
#      dated that day), the payrolls of one day paid together by the day's job workers (a
#      company's payrolls of one day one after the other: a company runs one payroll at a time); the
#      changes of staff entered before the payroll that first pays them (the bakery's raise and
#      leaver, examples/events.vbs; the clients' hires, raises, leaver, rehire, move to Illinois
#      and a void, db/demo/bureau/events.tsv through examples/bureau-pay.vbs);
#   2. on the first banking day of each month, the last month's new hires of each company,
#      reported to its state's registry (the new-hire step, VoskProcPayroll.NewHire);
#   3. on the first banking day after each quarter, each state's wage file (the quarterly
#      wage-file step, VoskProcPayroll.QtrMagMedia, over the quarter's tasks of the state: CA, PA,
#      TX, and IL once Illinois wages are paid);
#   4. the year end, on 15 January 2025, for each company: the W-2 calculation, the W-2s (employee
#      copies B, C and 2, and the employer's copy), the W-3, the 1099 calculation with the 1099-NEC
#      and the 1096 of the companies with contractors; then one EFW2 wage file for the bureau, of
#      every client, with its Form 6559 (checked by vosk-efw2check);
#   5. the summary of each company: payrolls, checks, gross, taxes, each quarter's state files
#      with their totals, the W-2 and 1099 counts and totals, and where each file is.
# One line is printed a payroll (check date, processing day, checks, gross, net, its NACHA file),
# each change of staff as it is entered, a line a quarter's file and a month's new hires; each
# payroll's whole report (its pay entry, register, tax liabilities and NACHA batches) goes to
# output/bureau/payrolls/ in the runtime home, the filings and forms to output/bureau/2024/, each
# step's log to output/bureau/2024/logs/. The progress goes to the error stream (a line redrawn in
# place on a terminal), so what is printed is the same every run.
#
# The bureau must be set up first: `bash scripts/demo.sh bureau` loads and hires it once, then runs
# this. Run again on a home whose year is paid (or partly paid, after a failure or a kill), it pays
# nothing twice: a paid payroll's line is printed as it was, a payroll taken part way is finished
# (its pay entered again from the start, its submitted run followed to its end), every change of
# staff entered once; a quarter's wage files and a month's new hires, filed once, keep their first
# files; the year end is made again, each step replacing what it made before. So it prints the
# same.
# Usage: examples/bureau.sh setup   the bureau set up in the runtime home, once: the demo database
#                                   loaded afresh (db/demo/load-demo.sh) with the clients' set-up
#                                   (db/demo/bureau/*.sql), the bakery's staff hired
#                                   (examples/hire.vbs) and the clients' staff of before 2024 from
#                                   the roster; a home whose bureau is set up keeps it, and what
#                                   the set-up printed is printed again. A set-up that stopped part
#                                   way is made again from the start.
#        examples/bureau.sh         the year, as above
# Environment: VOSK_BUILD (default build/), VOSK_HOME as the programs read it, VOSK_DSN as for
# examples/payroll-day.sh; VOSK_BUREAU_WORKERS the job workers of a payroll day (default 3).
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
workers=${VOSK_BUREAU_WORKERS:-3}
companies=(DEMO ALLEG BRAZOS)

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

bureau=$home/output/bureau
reports=$bureau/payrolls
filings=$bureau/2024
logs=$filings/logs
mkdir -p "$reports" "$logs"
relative() { echo "${1#"$home"/}"; }

# Whether the home's database holds the bureau set up whole: its clients' company set is written
# last. A home without a database answers no.
set_up() {
  [ "$(sql "SELECT COUNT(*) FROM CCompanySet WHERE setCode = 'BUREAU'" 2>/dev/null)" = 3 ]
}

# The roster of the clients' staff (db/demo/bureau/roster.awk, its fixed seed) and the clerk's
# script with the roster and the year's changes of staff in it (examples/bureau-pay.vbs, which
# takes them as calls of Columns and Person, EventColumns and Change), written afresh: the same
# every run.
roster=$bureau/roster.tsv
clerk=$bureau/bureau-pay.vbs
write_clerk() {
  local calls='function q(s) { gsub(/"/, "\"\"", s); return "\"" s "\"" }
    { line = ""; for (i = 1; i <= NF; i++) line = line (i > 1 ? ", " : "") q($i)
      print "    " (NR == 1 ? first : rest) " Array(" line ")" }'
  mkdir -p "$bureau"
  awk -v seed=20240101 -f "$root/db/demo/bureau/roster.awk" >"$roster.new"
  mv -f "$roster.new" "$roster"
  {
    cat "$root/examples/bureau-pay.vbs"
    echo
    echo "' The roster ($(relative "$roster")) and the changes of db/demo/bureau/events.tsv."
    echo "Sub LoadRoster()"
    awk -F'\t' -v first=Columns -v rest=Person "$calls" "$roster"
    grep -v '^#' "$root/db/demo/bureau/events.tsv" | awk -F'\t' -v first=EventColumns -v rest=Change "$calls"
    echo "End Sub"
  } >"$clerk.new"
  mv -f "$clerk.new" "$clerk"
}

# ------------------------------------------------------------------------------ the set-up

if [ "${1:-}" = setup ]; then
  setup_out=$bureau/setup.txt
  if ! set_up; then
    stop_old_workers() {
      local pid
      pid=$(cat "$home/demo-workers.pid" 2>/dev/null || true)
      if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- 'vosk-job --worker'; then
        kill -KILL -- "-$pid" 2>/dev/null || true
      fi
      rm -f "$home/demo-workers.pid"
    }
    stop_old_workers
    echo "bureau.sh: setting the bureau up in $home" >&2
    # The files of an earlier year go with the database they belong to.
    rm -rf "$bureau" "$home/output/DEMO" "$home/output/ALLEG" "$home/output/BRAZOS"
    mkdir -p "$bureau"
    bash "$root/db/demo/load-demo.sh" "$build" >"$bureau/load.log" 2>&1 || { cat "$bureau/load.log" >&2; exit 1; }
    for f in examples/money-setup.sql db/demo/bureau/clients.sql db/demo/bureau/calendars.sql db/demo/bureau/filings.sql; do
      "$build/bin/vosk-sql" "${source_args[@]}" "$root/$f" >>"$bureau/load.log" 2>&1 || { cat "$bureau/load.log" >&2; exit 1; }
    done
    write_clerk
    {
      echo "== the bureau's clients: DEMO (examples/hire.vbs), ALLEG and BRAZOS (from the roster $(relative "$roster"))"
      "$build/bin/vosk-script" "$root/examples/hire.vbs"
      for co in ALLEG BRAZOS; do
        echo
        echo "Hiring the staff of $co before 2024 from the roster:"
        "$build/bin/vosk-script" "$clerk" hire "$co" 2023-12-31
      done
    } >"$setup_out.new" || { cat "$setup_out.new" >&2; exit 1; }
    # The clients' staff of before the year were reported when they were hired.
    sql "UPDATE EInfo SET newhireReportDate = hireDate WHERE co IN ('ALLEG', 'BRAZOS') AND hireDate < '2024-01-01'
           AND newhireReportDate IS NULL" >/dev/null
    mv -f "$setup_out.new" "$setup_out"
    sql "INSERT INTO CCompanySet (setCode, co) VALUES ('BUREAU', 'DEMO')
         INSERT INTO CCompanySet (setCode, co) VALUES ('BUREAU', 'ALLEG')
         INSERT INTO CCompanySet (setCode, co) VALUES ('BUREAU', 'BRAZOS')" >/dev/null
  fi
  # On a server, workers of other hosts may take the bureau's jobs (scripts/demo.sh worker): the
  # files they write are kept in this home, the installation's files folder, which those hosts
  # mount at the same path. Named once the bureau is set up, so a host waiting for it finds the
  # bureau ready, and by every set-up, so a set-up killed just before naming it names it next time.
  if [[ "${VOSK_DSN:-}" == *=* ]] && [[ "${VOSK_DSN,,}" == *driver=postgresql* ]]; then
    quote="'"
    sql "DELETE FROM SFolder WHERE folderName = 'Files'
         INSERT INTO SFolder (folderName, path) VALUES ('Files', '${home//$quote/$quote$quote}')" >/dev/null
  fi
  cat "$setup_out"
  exit 0
fi

if ! set_up; then
  echo "bureau.sh: the bureau is not set up in $home (bash examples/bureau.sh setup sets it up)" >&2
  exit 1
fi
write_clerk

# ------------------------------------------------------------------------------ the day's workers

# The job workers of one day: started with that day's clock, in a session of their own, stopped
# after its work; named in demo-workers.pid in the home, so that the workers of a run killed
# outright (with a past day's clock) are stopped by the next run before it does anything else.
source "$root/examples/workers.sh"
stop_workers
trap stop_workers EXIT

# ------------------------------------------------------------------------------ the calendar

# Federal Reserve holidays, one date a line.
holidays=$(sql "SELECT CONVERT(varchar(10), holidayDate, 120) FROM SBankHoliday WHERE holidayDate BETWEEN '2023-12-01' AND '2025-01-31'")
banking_day() {  # banking_day DATE: whether the banks are open on it
  case "$(date -d "$1" +%u)" in 6 | 7) return 1 ;; esac
  ! grep -qx "$1" <<<"$holidays"
}
processing_day() {  # processing_day CHECK-DATE: the second banking day before it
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

# ------------------------------------------------------------------------------ new hires

# The hires (and rehires) of a month not reported yet, of each company, to its state's registry: the new-hire
# step of the bureau (the set-up the company's "NewHire" service names) stamps them with the
# day's batch and queues the file its specification writes, which a worker of the day writes; the
# file is kept as newhire/<company>-<month>.txt. A month reported before keeps its file (its hires
# are stamped); one whose step ran but whose file was not kept (a run stopped in between) keeps
# the file its batch's job writes.
newhire_setup() {  # newhire_setup COMPANY: the set-up code of its "NewHire" service
  sql "SELECT options FROM CService WHERE co = '$1' AND serviceCode = 'NewHire'" |
    tr '&' '\n' | sed -n 's/^newhireSetupCode=//p'
}
# The file job of a set-up's batch of a day, its state and its file ("state<TAB>file").
newhire_job() {  # newhire_job SETUP DAY
  local batch
  batch=$(date -d "$2" +%m/%d/%Y)
  sql "SELECT state, properties FROM SJob WHERE jobClass = 'SpecRunner' ORDER BY submitTime" |
    awk -F'\t' -v setup="newhiresetupcode=$1" -v batch="newhirebatch=$batch " '
      index("&" $2 "&", "&" setup "&") && index("&" $2, "&" batch) { n = split($2, kv, "&")
        for (i = 1; i <= n; i++) if (kv[i] ~ /^filename=/) file = substr(kv[i], 10)
        state = $1 } END { if (state != "") printf "%s\t%s\n", state, file }' |
    sed 's/%26/\&/g; s/%3D/=/g; s/%25/%/g'
}
report_new_hires() {  # report_new_hires MONTH (yyyy-mm) DAY
  local month=$1 day=$2 co setup count log file job state made
  mkdir -p "$filings/newhire"
  for co in "${companies[@]}"; do
    file=$filings/newhire/$co-$month.txt
    if [ ! -f "$file" ]; then
      setup=$(newhire_setup "$co")
      log=$logs/newhire-$co-$month.log
      # Hired, or rehired, by the month's end and not reported since, as the step selects them.
      count=$(sql "SELECT COUNT(*) FROM EInfo WHERE co = '$co' AND ISNULL(taxForm, 'W2') = 'W2'
        AND (CASE WHEN rehireDate > hireDate THEN rehireDate ELSE hireDate END) < DATEADD(month, 1, '$month-01')
        AND (newhireReportDate IS NULL OR newhireReportDate < (CASE WHEN rehireDate > hireDate THEN rehireDate ELSE hireDate END))")
      if [ "$count" != 0 ]; then
        echo "$month: reporting $co's new hires on $day" >&2
        VOSK_CLOCK="$day 08:00:00" "$build/bin/vosk-job" --plain VoskProcPayroll.NewHire "co=$co" SB=1 \
          "newhireSetupCode=$setup" >"$log" 2>&1 || { echo "bureau.sh: the new hires of $co for $month failed (its log: $log):" >&2; tail -20 "$log" >&2; return 1; }
      fi
      IFS=$'\t' read -r state made < <(newhire_job "$setup" "$day")
      if [ -n "$state" ] && [ "$state" != complete ]; then
        VOSK_CLOCK="$day 08:05:00" "$build/bin/vosk-job" --worker --once >>"$log" 2>&1 || true
        IFS=$'\t' read -r state made < <(newhire_job "$setup" "$day")
      fi
      if [ -z "$state" ] && [ "$count" != 0 ]; then
        echo "bureau.sh: the new-hire step of $co for $month queued no file (its log: $log)" >&2
        return 1
      elif [ -n "$state" ]; then
        if [ "$state" != complete ] || [ ! -f "$made" ]; then
          echo "bureau.sh: the new-hire file of $co for $month was not written (${made:-no file named}, its log: $log)" >&2
          return 1
        fi
        cp "$made" "$file.new" && mv -f "$file.new" "$file"
      fi
    fi
    if [ -f "$file" ]; then
      printf '%-15s %-10s %-10s %3s %-9s %s\n' "$co-$month" "new hires" "$day" \
        "$(tr -d '\r' <"$file" | grep -c .)" "$( [ "$(tr -d '\r' <"$file" | grep -c .)" = 1 ] && echo hire || echo hires)" \
        "$(relative "$file")"
    fi
  done
}
next_month=2
report_months_before() {  # report_months_before DATE: the months whose first banking day came
  local day
  while [ "$next_month" -le 13 ]; do
    if [ "$next_month" -le 12 ]; then
      day=$(first_banking_day_after "$(date -d "2024-$(printf '%02d' "$next_month")-01 - 1 day" +%F)")
    else
      day=$(first_banking_day_after 2024-12-31)
    fi
    [[ "$day" > "$1" ]] && return 0
    report_new_hires "2024-$(printf '%02d' $((next_month - 1)))" "$day" || return 1
    next_month=$((next_month + 1))
  done
}

# ------------------------------------------------------------------------------ the quarters

# Each quarter's wage file of each state, with the tasks of every company filing there in one
# task list, the step run in the task-file mode the filing dispatcher uses; the files in
# output/bureau/2024/quarterly/Q<n>/<state>.txt. A quarter is filed once: its files are made in a
# folder of their own, put in place when every state's is written, and kept from then on (what an
# agency received does not change with the employees' records afterwards); a quarter whose filing
# stopped part way is filed again from the start.
quarter_ends=(2024-03-31 2024-06-30 2024-09-30 2024-12-31)
states="CA CAQTR
PA PAQTR
TX TXQTR
IL ILQTR"
next_quarter=1
file_quarter() {  # file_quarter N
  local n=$1 day folder work log st task tasks
  day=$(first_banking_day_after "${quarter_ends[$((n - 1))]}")
  folder=$filings/quarterly/Q$n
  if [ ! -d "$folder" ]; then
    work=$folder.new
    rm -rf "$work"
    mkdir -p "$work"
    while read -r st task; do
      tasks=$(sql "SELECT taskId FROM STaxTask WHERE taskCode = '$task' AND jobClass = 'QtrMagMedia'
                   AND periodEnd = '${quarter_ends[$((n - 1))]}' ORDER BY co")
      [ -n "$tasks" ] || continue
      # shellcheck disable=SC2086
      printf '%s\r\n' $tasks >"$work/$st-tasks.lst"
      log=$logs/quarter-$n-$st.log
      echo "2024Q$n: filing the $st wage file on $day" >&2
      if ! VOSK_CLOCK="$day 15:00:00" "$build/bin/vosk-job" --plain VoskProcPayroll.QtrMagMedia "co=${tasks%%-*}" "TaskCode=$task" \
          preparer=BUREAU "OutputFilename1=$work/$st.txt" "TransmittalFilename=$work/$st-transmittal.txt" \
          "MTDataFilename=$work/$st-MT.txt" "TaskListFile=$work/$st-tasks.lst" >"$log" 2>&1 || [ ! -f "$work/$st.txt" ]; then
        echo "bureau.sh: the $st wage file of 2024Q$n failed (its log: $log):" >&2
        tail -20 "$log" >&2
        return 1
      fi
    done <<<"$states"
    # The files name the folder they were written in.
    grep -lF "$work/" "$work"/* 2>/dev/null | while read -r f; do sed -i "s|$work/|$folder/|g" "$f"; done
    mv "$work" "$folder"
  fi
  while read -r st task; do
    [ -f "$folder/$st.txt" ] || continue
    printf '%-15s %-10s %-10s %3s %-9s %s\n' "2024Q$n-$st" "wage file" "$day" "$(tr -d '\r' <"$folder/$st-tasks.lst" | grep -c .)" \
      "$( [ "$(tr -d '\r' <"$folder/$st-tasks.lst" | grep -c .)" = 1 ] && echo company || echo companies)" \
      "$(relative "$folder/$st.txt")"
  done <<<"$states"
}
file_quarters_before() {  # file_quarters_before DATE: the quarters that ended before a day
  while [ "$next_quarter" -le 4 ] && [[ "${quarter_ends[$((next_quarter - 1))]}" < "$1" ]]; do
    file_quarter "$next_quarter" || return 1
    next_quarter=$((next_quarter + 1))
  done
}

# ------------------------------------------------------------------------------ the payrolls

# A paid payroll's line: check date, processing day, checks, gross, net, its NACHA file. The checks
# are those it paid, a void's copy left out and a check voided later still counted, so the line
# stays as it was printed when the payroll was paid.
payroll_line() {  # payroll_line CALENDAR CHECK-DATE DAY
  local co=${1%%-*} checks gross net file
  IFS=$'\t' read -r checks gross net file < <(sql "SELECT COUNT(*), ISNULL(SUM(gross), 0), ISNULL(SUM(net), 0),
      ISNULL((SELECT MAX(achFileName) FROM CAchTransfersFile WHERE achBatch = '$1'), '')
    FROM EPayHist WHERE co = '$co' AND CALENDARID = '$1' AND VOIDEDTRANS IS NULL")
  printf '%-17s %-10s %-10s %6s %12.2f %12.2f  %s\n' "$1" "$2" "$3" "$checks" "$gross" "$net" \
    "${file:+$(relative "$file")}"
}

# A payroll's report: what the pay entry said, then its register (each check's gross, taxes,
# deductions and net), its tax liabilities and its NACHA file's batches.
payroll_report() {  # payroll_report CALENDAR
  local calendar=$1 co=${1%%-*} file
  echo "Payroll register of $co, $calendar:"
  sql "SELECT LTRIM(h.id), e.lastname, e.firstname, h.checkNumber, h.gross, h.net, h.IsVoid
       FROM EPayHist h JOIN EInfo e ON e.co = h.co AND e.ID = h.id
       WHERE h.co = '$co' AND h.CALENDARID = '$calendar' ORDER BY h.id, h.checkNumber" |
    awk -F'\t' '{ printf "  %-6s %-28s check %-8s gross %10.2f  net %10.2f%s\n", $1, $2 ", " $3, $4, $5, $6,
                  ($7 == 1 ? "  (void)" : "") }'
  echo "Totals by code of $calendar:"
  sql "SELECT d.det, d.detCode, SUM(d.amount) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
       WHERE h.co = '$co' AND h.CALENDARID = '$calendar' GROUP BY d.det, d.detCode ORDER BY d.det, d.detCode" |
    awk -F'\t' '{ printf "  %s %-10s %12.2f\n", $1, $2, $3 }'
  echo "Tax liabilities of $calendar (by tax, with the deposit's due date):"
  sql "SELECT l.tcode, SUM(l.amount), ISNULL(CONVERT(varchar(10), MAX(d.dueDate), 120), 'not deposited')
       FROM CTaxLiability l LEFT JOIN CTaxDeposit d ON CONVERT(varchar(40), d.guidfield) = l.depositId
       WHERE l.co = '$co' AND l.calendarId = '$calendar' GROUP BY l.tcode ORDER BY l.tcode" |
    awk -F'\t' '{ printf "  %-10s %12.2f   deposit %s\n", $1, $2, $3 }'
  file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = '$calendar'")
  if [ -n "$file" ] && [ -f "$file" ]; then
    echo "ACH file of $calendar: $(relative "$file")"
    tr -d '\r' <"$file" | awk '
      /^5/ { desc = substr($0, 54, 10); sub(/ +$/, "", desc); eff = substr($0, 70, 6) }
      /^8/ { printf "  batch %-10s effective 20%s-%s-%s: %d entries, debits %12.2f, credits %12.2f\n", desc,
               substr(eff, 1, 2), substr(eff, 3, 2), substr(eff, 5, 2), substr($0, 5, 6) + 0,
               substr($0, 21, 12) / 100, substr($0, 33, 12) / 100 }'
  else
    echo "ACH file of $calendar: none"
  fi
}

# The bakery's changes of staff (examples/events.vbs), entered before the payroll that first
# pays them; the roster's companies' come from their events list through the clerk's script.
declare -A demo_events=([DEMO-S-2024-13]=raise [DEMO-B-2024-21]=terminate)

# Enters a payroll's pay (and the changes before it) and leaves it "Closed". Pay entered part way
# by a run that stopped is taken out first, so the pay is entered whole once; the changes are
# entered once whatever happens (each is found as it was left). What it printed is kept in the
# payroll's .entry file and printed from there.
enter_pay() {  # enter_pay CALENDAR
  local calendar=$1 co=${1%%-*} out=$reports/$1.entry
  sql "DELETE FROM EPayEntryDetail WHERE TRANS IN (SELECT CAST(TRANS AS varchar(40)) FROM EPayEntry
         WHERE co = '$co' AND CALENDARID = '$calendar' AND ISNULL(batch, '') NOT LIKE 'VM%')
       DELETE FROM EPayEntry WHERE co = '$co' AND CALENDARID = '$calendar' AND ISNULL(batch, '') NOT LIKE 'VM%'
       UPDATE CCalendarDetail SET status = 'Open' WHERE co = '$co' AND calendarId = '$calendar' AND batch NOT LIKE 'VM%'" >/dev/null
  if [ "$co" = DEMO ]; then
    {
      if [ -n "${demo_events[$calendar]:-}" ]; then
        "$build/bin/vosk-script" "$root/examples/events.vbs" "${demo_events[$calendar]}" | sed 's/^/  /'
      fi
      "$build/bin/vosk-script" "$root/examples/payroll.vbs" close "$calendar"
    } >"$out.new" 2>"$reports/$calendar.err"
  else
    "$build/bin/vosk-script" "$clerk" close "$calendar" >"$out.new" 2>"$reports/$calendar.err"
  fi || { cat "$out.new" "$reports/$calendar.err" >&2; return 1; }
  mv -f "$out.new" "$out"
}

# Submits a "Closed" payroll: the submission queues its run (VoskProcPayroll.SubmitPayroll).
submit() {  # submit CALENDAR
  local calendar=$1 co=${1%%-*}
  "$build/bin/vosk-job" --plain VoskProcPayroll.SubmitPayroll "co=$co" "CalendarId=$calendar" \
    >>"$reports/$calendar.err" 2>&1 || { tail -20 "$reports/$calendar.err" >&2; return 1; }
}

# Follows the runs of a day until each has ended: a line of progress (jobs done of jobs queued
# over all the day's runs), on a terminal redrawn in place.
watch_runs() {  # watch_runs DAY RUN...
  local day=$1 runs line last= total done failed state ids width=30 filled
  shift
  ids=$(printf "'%s'," "$@")
  ids=${ids%,}
  while :; do
    IFS=$'\t' read -r total done failed < <(sql "SELECT COUNT(*),
        SUM(CASE WHEN state = 'complete' THEN 1 ELSE 0 END), SUM(CASE WHEN state IN ('failed', 'cancelled') THEN 1 ELSE 0 END)
        FROM SJob WHERE job IN ($ids) OR topCreator IN ($ids)")
    runs=$(sql "SELECT COUNT(*) FROM SJob WHERE job IN ($ids) AND state NOT IN ('complete', 'failed', 'cancelled')")
    line="$day: $# payrolls, $done of $total jobs done"
    [ "${failed:-0}" -gt 0 ] && line="$line, $failed failed"
    if [ -t 2 ]; then
      filled=$((total > 0 ? done * width / total : 0))
      printf '\r\033[K[%s%s] %s' "$(printf '%*s' "$filled" '' | tr ' ' '#')" \
        "$(printf '%*s' $((width - filled)) '' | tr ' ' '-')" "$line" >&2
    elif [ "$line" != "$last" ]; then
      printf '  %s\n' "$line" >&2
    fi
    last=$line
    [ "${failed:-0}" -gt 0 ] && break
    [ "$runs" = 0 ] && break
    sleep 0.2
  done
  [ -t 2 ] && printf '\n' >&2
  state=$(sql "SELECT COUNT(*) FROM SJob WHERE job IN ($ids) AND state <> 'complete'")
  [ "$state" = 0 ]
}

# Runs a wave of payrolls of one day, at most one of each company (a company's payrolls are run
# one after the other): each one's pay entered and submitted as far as it is still to go, then
# the day's workers run them together.
pay_wave() {  # pay_wave DAY CALENDAR:CHECK-DATE:STATUS...
  local day=$1 item calendar check status runs=() due=() run
  shift
  for item in "$@"; do
    IFS=: read -r calendar check status <<<"$item"
    # As it stands now: a payroll is paid once, whatever the list read at the start said.
    status=$(sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'")
    [ "$status" = Processed ] && continue
    due+=("$calendar")
    case "$status" in
      Scheduled | Open) enter_pay "$calendar" || return 1; submit "$calendar" || return 1 ;;
      Closed) submit "$calendar" || return 1 ;;
    esac
    run=$(sql "SELECT runJobId FROM CCalendar WHERE calendarId = '$calendar'")
    if [ -z "$run" ]; then
      echo "bureau.sh: the submission of $calendar queued no run" >&2
      return 1
    fi
    runs+=("$run")
  done
  [ ${#runs[@]} -gt 0 ] || return 0
  start_workers "$workers" "$home/bureau-workers.log"
  if ! watch_runs "$day" "${runs[@]}"; then
    stop_workers
    echo "bureau.sh: a payroll of $day did not complete:" >&2
    "$build/bin/vosk-job" --status | grep -v ' complete ' >&2 || true
    return 1
  fi
  stop_workers
  for calendar in "${due[@]}"; do
    { cat "$reports/$calendar.entry"; echo; payroll_report "$calendar"; } >"$reports/$calendar.txt"
  done
}

# Pays the payrolls of one processing day, in waves of one payroll a company, and prints each
# payroll's line (after the changes of staff entered before it, as its pay entry said).
pay_day() {  # pay_day DAY CALENDAR:CHECK-DATE:STATUS...
  local day=$1 item calendar wave=0 more=1 co
  local -A seen=()
  local -a waves=()
  shift
  export VOSK_CLOCK="$day 09:00:00@$(date +%s)"
  for item in "$@"; do
    co=${item%%-*}
    waves+=("${seen[$co]:-0}")
    seen[$co]=$((${seen[$co]:-0} + 1))
  done
  while [ "$more" = 1 ]; do
    more=0
    local -a this=()
    local i
    for i in "${!waves[@]}"; do
      [ "${waves[$i]}" = "$wave" ] && this+=("${@:$((i + 1)):1}")
      [ "${waves[$i]}" -gt "$wave" ] && more=1
    done
    pay_wave "$day" "${this[@]}" || return 1
    wave=$((wave + 1))
  done
  for item in "$@"; do
    IFS=: read -r calendar check _ <<<"$item"
    grep -E '^  [A-Z][a-z]+: ' "$reports/$calendar.entry" 2>/dev/null | sed "s/^/  on $day:/" || true
    payroll_line "$calendar" "$check" "$day"
  done
  unset VOSK_CLOCK
}

# Every payroll of the year of the three companies (the bakery's weekly calendar is not paid),
# with its processing day; grouped by day in check-date order.
# (The bakery's first biweekly payroll was paid before the bureau took it on.)
payrolls=$(sql "SELECT calendarId, CONVERT(varchar(10), checkDate, 120), status FROM CCalendar
  WHERE co IN ('DEMO', 'ALLEG', 'BRAZOS') AND calendarId NOT LIKE 'DEMO-W-%' AND calendarId <> 'DEMO-B-2024-01'
    AND checkDate BETWEEN '2024-01-01' AND '2024-12-31'
  ORDER BY checkDate, calendarId")
count=$(grep -c . <<<"$payrolls" || true)
due=$(grep -vc $'\tProcessed$' <<<"$payrolls" || true)
echo "== the bureau's $count payrolls of 2024 for ${companies[*]}, each paid on its processing day"
echo "   (each month's new hires reported on its first banking day after, each quarter's wage files"
echo "   filed on the first banking day after it)"
echo "bureau.sh: $due of the $count payrolls still to be paid" >&2
printf '%-17s %-10s %-10s %6s %12s %12s  %s\n' calendar "check date" processed checks gross net "ACH file"
days=$(while IFS=$'\t' read -r calendar check state; do
  [ -n "$calendar" ] || continue
  echo "$(processing_day "$check") $calendar:$check:$state"
done <<<"$payrolls" | sort -s -k1,1)
status=0
for day in $(cut -d' ' -f1 <<<"$days" | uniq); do
  file_quarters_before "$day" || { status=1; break; }
  report_months_before "$day" || { status=1; break; }
  # shellcheck disable=SC2046
  pay_day "$day" $(awk -v d="$day" '$1 == d { print $2 }' <<<"$days") || { status=1; break; }
done
[ "$status" -eq 0 ] || exit "$status"
file_quarters_before 2025-01-01 || exit 1
report_months_before 2025-01-03 || exit 1

# ------------------------------------------------------------------------------ the year end

year_end=2025-01-15
echo
echo "== the year end of 2024, on $year_end (its files in $(relative "$filings")/)"
rm -rf "$filings/w2" "$filings/w3" "$filings/1099" "$filings/efw2"
mkdir -p "$filings/w2" "$filings/w3" "$filings/1099" "$filings/efw2"
if [ "$(sql "SELECT COUNT(*) FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'")" = 0 ]; then
  "$build/bin/vosk-sql" "${source_args[@]}" "$root/db/demo/year-end.sql" >/dev/null
fi

minute=0
step() {  # step TITLE CO PROGID [PROPERTY=VALUE...]
  local title=$1 co=$2 progid=$3 log
  shift 3
  minute=$((minute + 1))
  log=$logs/$(printf '%02d' "$minute")-$co-${progid#VoskProcPayroll.}.log
  echo "year end: $co: $title" >&2
  if ! VOSK_CLOCK="$year_end 09:$(printf '%02d' "$minute"):00" "$build/bin/vosk-job" --plain "$progid" "co=$co" "$@" \
      >"$log" 2>&1; then
    echo "bureau.sh: the year end's step \"$title\" of $co failed (its log: $log):" >&2
    tail -20 "$log" >&2
    exit 1
  fi
}
contractors() {  # contractors CO: how many 1099-NEC payees the company paid in 2024
  sql "SELECT COUNT(DISTINCT h.id) FROM EPayHist h JOIN EInfo e ON e.co = h.co AND e.ID = h.id
       WHERE h.co = '$1' AND e.taxForm = '1099NEC' AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31'"
}
for co in "${companies[@]}"; do
  step "the W-2 calculation" "$co" VoskProcPayroll.CalcW2 taxFormProcessId=YE2024
  step "the W-2s, employee copies" "$co" VoskProcPayroll.PrintW2 taxFormProcessId=YE2024 Stock=W2-4UP \
    YearEndDate=12/31/2024 PDF=1 "PDFPath=$filings/w2/$co-2024-W2-employee.pdf" copytype=1
  step "the W-2s, employer's copy" "$co" VoskProcPayroll.PrintW2 taxFormProcessId=YE2024 Stock=W2-4UP \
    YearEndDate=12/31/2024 PDF=1 "PDFPath=$filings/w2/$co-2024-W2-employer.pdf" copytype=2
  step "the W-3" "$co" VoskProcPayroll.TaxFormW3 taxFormProcessId=YE2024 YearEndDate=12/31/2024 W3Preparer=BUREAU \
    W3Stock=W2-4UP PDF=1 ClientCopy=1 "PDFPath=$filings/w3" ClientFormTimeStamp=20250115090000
  if [ "$(contractors "$co")" != 0 ]; then
    step "the 1099 calculation" "$co" VoskProcPayroll.Calc1099 taxFormProcessId=YE2024
    step "the 1099-NEC, recipient copies" "$co" VoskProcPayroll.Print1099 formCode=1099NEC taxFormProcessId=YE2024 \
      Stock=1099-BLANK YearEndDate=12/31/2024 PDF=1 "PDFPath=$filings/1099" copytype=1
    # The print run names its file with the moment it ran; kept under a name of its own, so that
    # runs compare.
    necs=("$filings"/1099/1099NEC24_"$co"_EE_*.PDF)
    [ ${#necs[@]} = 1 ] && [ -f "${necs[0]}" ] || { echo "bureau.sh: the 1099-NEC print run of $co made ${#necs[@]} files" >&2; exit 1; }
    mv -f "${necs[0]}" "$filings/1099/$co-2024-1099NEC-recipient.pdf"
    step "the 1096" "$co" VoskProcPayroll.TaxForm1096 taxFormProcessId=YE2024 YearEndDate=12/31/2024 Preparer=BUREAU \
      1096Stock=1099-BLANK formCode=1099NEC PDF=1 ClientCopy=1 "PDFPath=$filings/1099"
  fi
done
step "the EFW2 wage file of every client, and its Form 6559" DEMO VoskProcPayroll.MMRef "MMRefFileLocation=$filings/efw2/" \
  MMRefYearEnd=12/31/2024 MMRefMaxSize=1000000 MMRefPreparer=BUREAU "MMRefCompanies=|$(IFS='|'; echo "${companies[*]}")|" \
  MMRefPrinter=PLAIN
if ! "$build/bin/vosk-efw2check" "$filings/efw2/W2REPORT.1" >"$logs/efw2check.log" 2>&1; then
  echo "bureau.sh: the EFW2 file does not pass the checker:" >&2
  cat "$logs/efw2check.log" >&2
  exit 1
fi
# What the steps queued (the forms filed in the storeroom, the print of the Form 6559): a worker
# of the year end's day runs it all.
echo "year end: the queued jobs" >&2
if ! VOSK_CLOCK="$year_end 09:59:00" "$build/bin/vosk-job" --worker --once >"$logs/year-end-worker.log" 2>&1 ||
   [ "$(sql "SELECT COUNT(*) FROM SJob WHERE state IN ('failed', 'cancelled')")" != 0 ]; then
  echo "bureau.sh: a job of the year end failed:" >&2
  "$build/bin/vosk-job" --status | grep -v ' complete ' >&2 || true
  exit 1
fi

# ------------------------------------------------------------------------------ the summary

# A key's value of a packed block ("key=value&...", escapes undone).
value() {  # value BLOCK KEY
  tr '&' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { v = substr($0, length(k) + 2)
    gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v; exit }'
}
# A company's totals in a quarter's wage file, read from the file's own records. The
# Pennsylvania, Texas and Illinois files are ICESA files: an employer record "E" with the state's
# account number at 173-187, the employee records "S", then the employer's total record "T" with
# its employees (2-8), wages (27-40) and taxable wages (55-68); California's file has one employer
# here, and its total record "T" the employees (2-8), UI wages (27-40), income tax wages (199-212)
# and income tax withheld (213-226). An account the file does not have prints nothing.
wage_file_totals() {  # wage_file_totals STATE FILE ACCOUNT
  tr -d '\r' <"$2" | awk -v st="$1" -v want="$(tr -cd '0-9' <<<"$3")" '
    function digits(s) { gsub(/[^0-9]/, "", s); return s }
    st == "CA" && /^T/ { printf "employees %d, UI wages %.2f, income tax wages %.2f, withheld %.2f\n",
                           substr($0, 2, 7), substr($0, 27, 14) / 100, substr($0, 199, 14) / 100, substr($0, 213, 14) / 100 }
    st != "CA" && /^E/ { mine = (want != "" && digits(substr($0, 173, 15)) == want) }
    st != "CA" && /^T/ && mine { printf "employees %d, wages %.2f, taxable wages %.2f\n",
                                   substr($0, 2, 7), substr($0, 27, 14) / 100, substr($0, 55, 14) / 100; mine = 0 }'
}

echo
echo "Summary of the bureau's year 2024:"
for co in "${companies[@]}"; do
  name=$(sql "SELECT name FROM Company WHERE co = '$co'")
  echo
  echo "$co, $name:"
  IFS=$'\t' read -r payrolls checks gross net < <(sql "SELECT COUNT(DISTINCT CALENDARID), COUNT(*), ISNULL(SUM(gross), 0), ISNULL(SUM(net), 0)
    FROM EPayHist WHERE co = '$co' AND ISNULL(IsVoid, 0) = 0 AND checkDate BETWEEN '2024-01-01' AND '2024-12-31'")
  printf '  payrolls %d, checks %d, gross %.2f, net %.2f\n' "$payrolls" "$checks" "$gross" "$net"
  echo "  taxes of the year (employee's withheld, employer's):"
  sql "SELECT d.detCode, SUM(d.amount) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
       WHERE h.co = '$co' AND d.det = 'T' AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31'
       GROUP BY d.detCode ORDER BY d.detCode" | awk -F'\t' '{ printf "    %-10s %12.2f\n", $1, $2 }'
  echo "  state wage files:"
  for n in 1 2 3 4; do
    for st in CA PA TX IL; do
      file=$filings/quarterly/Q$n/$st.txt
      [ -f "$file" ] || continue
      [ "$(sql "SELECT COUNT(*) FROM CTax WHERE co = '$co' AND tcode = '${st}SUI'")" != 0 ] || continue
      totals=$(wage_file_totals "$st" "$file" "$(sql "SELECT taxId FROM CTax WHERE co = '$co' AND tcode = '${st}SUI'")")
      [ -n "$totals" ] || continue
      printf '    2024Q%d %s: %s  %s\n' "$n" "$st" "$totals" "$(relative "$file")"
    done
  done
  IFS=$'\t' read -r forms < <(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = '$co' AND taxForm = 'W2' AND runType = 'Original'")
  declare -A w3=()
  while IFS=$'\t' read -r federal; do
    for key in FedWages FedWithheld SSWages SSWithheld MedWages MedWithheld; do
      w3[$key]=$(awk -v a="${w3[$key]:-0}" -v b="$(value "$federal" "$key")" 'BEGIN { printf "%.2f", a + b }')
    done
  done < <(sql "SELECT CAST(federalData AS varchar(4000)) FROM CTaxForm WHERE co = '$co' AND taxForm = 'W2' AND runType = 'Original' ORDER BY id")
  printf '  W-2s %d: wages %s, federal tax %s, social security wages %s, tax %s, Medicare wages %s, tax %s\n' \
    "$forms" "${w3[FedWages]:-0.00}" "${w3[FedWithheld]:-0.00}" "${w3[SSWages]:-0.00}" "${w3[SSWithheld]:-0.00}" \
    "${w3[MedWages]:-0.00}" "${w3[MedWithheld]:-0.00}"
  unset w3
  forms=$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = '$co' AND taxForm = '1099NEC' AND runType = 'Original'")
  total=0
  while IFS=$'\t' read -r form; do
    total=$(awk -v a="$total" -v b="$(value "$form" Box1)" 'BEGIN { printf "%.2f", a + b }')
  done < <(sql "SELECT CAST(formData AS varchar(4000)) FROM CTaxForm WHERE co = '$co' AND taxForm = '1099NEC' AND runType = 'Original'")
  printf '  1099-NECs %d: nonemployee compensation %.2f\n' "$forms" "$total"
  echo "  files:"
  for f in "w2/$co-2024-W2-employee.pdf W-2s, employee copies B, C, 2" "w2/$co-2024-W2-employer.pdf W-2s, employer's copy" \
      "w3/${co}2024CLW3_20250115090000.PDF W-3" "1099/$co-2024-1099NEC-recipient.pdf 1099-NEC, recipient copies" \
      "1099/${co}_1099NEC1096_2024.pdf 1096"; do
    [ -f "$filings/${f%% *}" ] && printf '    %-36s %s\n' "${f#* }" "$(relative "$filings/${f%% *}")"
  done
  for f in "$filings"/newhire/"$co"-*.txt; do
    [ -f "$f" ] && printf '    %-36s %s\n' "new hires of ${f: -11:7}" "$(relative "$f")"
  done
  printf '    %-36s %s\n' "NACHA files" "output/$co/"
done
echo
echo "The bureau's files of the year end:"
printf '  %-38s %s\n' "EFW2 wage file (passes vosk-efw2check)" "$(relative "$filings/efw2/W2REPORT.1")"
printf '  %-38s %s\n' "Form 6559" "$(relative "$filings/efw2/W2REPORT.6559.pdf")"
