#!/usr/bin/env bash
# A service bureau's payroll day for the demo company, one payroll after the other. For each
# calendar entry given:
#   1. examples/payroll.vbs close enters the period's pay and closes its batch;
#   2. vosk-job VoskProcPayroll.SubmitPayroll co=DEMO CalendarId=... hands the payroll over: it
#      queues the run job (PayrollProcess), which queues the chain of the company's Payroll
#      service - the calculation fanned out over batches, the post-calculation, accruals, check
#      numbers, general ledger and billing, tax liabilities, tax deposits,
#      transfers, ACH transactions and the NACHA file, the finish;
#   3. the job workers, which must already run (scripts/demo.sh starts two), run the chain; this
#      script shows its progress until the run job ends: on a terminal one line redrawn in place
#      (jobs done of jobs queued, the steps running, each with its own bar once it reports how far
#      it is), otherwise a plain line at each change, both
#      on the error stream, so what the day prints on the standard output is the same every time;
#   4. it prints what the payroll did: the payroll register (each check, then the totals, then each
#      employee's leave accruals and balances), the tax liabilities by tax with the date each is
#      deposited, the transfers of money, the ACH file's batches and totals and where the file
#      is, and the bureau's invoice.
# The demo must be loaded and hired first (scripts/demo.sh does both).
#
# Usage: examples/payroll-day.sh CALENDAR-ID ...
# Environment: VOSK_BUILD (default build/), VOSK_HOME as the programs read it, VOSK_DSN (a data
# source name or connection text for the queries of this script; default: the home's "Vosk").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOSK_BUILD:-$root/build}
[ $# -gt 0 ] || { echo "usage: examples/payroll-day.sh CALENDAR-ID ..." >&2; exit 2; }

source_args=()
if [ -n "${VOSK_DSN:-}" ]; then
  case "$VOSK_DSN" in
    *=*) source_args=(--connect "$VOSK_DSN") ;;
    *) source_args=(--dsn "$VOSK_DSN") ;;
  esac
fi

# The rows of a query, tab-separated, without the heading.
sql() {
  "$build/bin/vosk-sql" "${source_args[@]}" -e "$1" | tail -n +2
}

# The progress of one run: the run job and every job it and its steps queued.
watch_run() {
  local run=$1 calendar=$2 line last= total done failed running state width=30 filled
  while :; do
    IFS=$'\t' read -r total done failed < <(sql "SELECT COUNT(*),
        SUM(CASE WHEN state = 'complete' THEN 1 ELSE 0 END), SUM(CASE WHEN state IN ('failed', 'cancelled') THEN 1 ELSE 0 END)
        FROM SJob WHERE job = '$run' OR topCreator = '$run'")
    # The steps running, each with its own bar: how far it is, as its worker last said.
    running=$(sql "SELECT jobClass, ISNULL(progress, -1) FROM SJob WHERE (job = '$run' OR topCreator = '$run')
                   AND state = 'running' ORDER BY startTime, jobClass" |
              awk -F'\t' '{ if ($2 < 0) s = $1; else { n = int($2 / 10); s = sprintf("%s [%s%s] %d%%", $1,
                  substr("##########", 1, n), substr("----------", 1, 10 - n), $2) }
                  printf "%s%s", (NR > 1 ? ", " : ""), s }')
    state=$(sql "SELECT state FROM SJob WHERE job = '$run'")
    line="$calendar: $done of $total jobs done${running:+, running: $running}"
    [ "${failed:-0}" -gt 0 ] && line="$line, $failed failed"
    if [ -t 2 ]; then
      filled=$(( total > 0 ? done * width / total : 0 ))
      printf '\r\033[K[%s%s] %s' "$(printf '%*s' "$filled" '' | tr ' ' '#')" \
        "$(printf '%*s' $((width - filled)) '' | tr ' ' '-')" "$line" >&2
    elif [ "$line" != "$last" ]; then
      printf '  %s\n' "$line" >&2
    fi
    last=$line
    case "$state" in complete | failed | cancelled) break ;; esac
    sleep 0.2
  done
  [ -t 2 ] && printf '\n' >&2
  [ "$state" = complete ]
}

# The tax liabilities of a payroll by tax, with the day each is due to be deposited.
print_liabilities() {
  local calendar=$1
  echo "Tax liabilities of DEMO, $calendar (by tax, with the deposit's due date):"
  sql "SELECT l.tcode, SUM(l.amount), ISNULL(CONVERT(varchar(10), MAX(d.dueDate), 120), 'not deposited')
       FROM CTaxLiability l LEFT JOIN CTaxDeposit d ON CONVERT(varchar(40), d.guidfield) = l.depositId
       WHERE l.co = 'DEMO' AND l.calendarId = '$calendar'
       GROUP BY l.tcode ORDER BY l.tcode" |
    awk -F'\t' '{ printf "    %-14s %10.2f   deposit %s\n", $1, $2, $3; t += $2 }
                END { printf "  total %21.2f\n", t }'
}

# The transfers of money the payroll makes: kind, date, from which account to which, how.
print_transfers() {
  local calendar=$1
  echo "Transfers of DEMO, $calendar:"
  sql "SELECT code, CONVERT(varchar(10), checkDate, 120), amount, ISNULL(bankAccount, '-'), ISNULL(achAccountId, '-'),
              ISNULL(paymentMethod, 'check')
       FROM CMiscCheckHist WHERE co = 'DEMO' AND calendarId = '$calendar' AND checkType = 'Transfer'
       ORDER BY checkDate, code, amount" |
    awk -F'\t' '{ printf "    %-10s %s %10.2f  %-14s -> %-14s %s\n", $1, $2, $3, $4, $5, $6; n++ }
                END { if (!n) print "    none" }'
}

# The NACHA file the payroll's ACH batch was written to: each batch (class, company, entry
# description, effective date, entries, debits, credits) and the file's totals, as the bank reads
# them.
print_ach() {
  local calendar=$1 file
  file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = '$calendar'")
  if [ -z "$file" ]; then
    echo "ACH file of DEMO, $calendar: none written"
    return
  fi
  echo "ACH file of DEMO, $calendar: $file"
  tr -d '\r' <"$file" | awk '
    /^5/ { cls = substr($0, 2, 3); name = substr($0, 5, 16); sub(/ +$/, "", name)
           desc = substr($0, 54, 10); sub(/ +$/, "", desc); eff = substr($0, 70, 6) }
    /^8/ { printf "    batch %s %-16s %-10s effective 20%s-%s-%s: %d entries, debits %12.2f, credits %12.2f\n",
             cls, name, desc, substr(eff, 1, 2), substr(eff, 3, 2), substr(eff, 5, 2),
             substr($0, 5, 6) + 0, substr($0, 21, 12) / 100, substr($0, 33, 12) / 100 }
    /^9/ && substr($0, 2, 6) != "999999" { printf "  file: %d batches, %d entries, debits %12.2f, credits %12.2f\n",
             substr($0, 2, 6) + 0, substr($0, 14, 8) + 0, substr($0, 32, 12) / 100, substr($0, 44, 12) / 100 }'
}

# The service bureau's invoice of one payroll, as the billing step stored it: its lines (product,
# count x rate + price, discount, total) and its amount.
print_invoice() {
  local calendar=$1
  sql "SELECT number, amount, line1 FROM SInvoices WHERE co = 'DEMO' AND calendarId = '$calendar'" |
    awk -F'\t' -v c="$calendar" '{ printf "Invoice %s of DEMO, %s: %s\n", $1, c, $3 }'
  sql "SELECT d.productName, d.description, d.quantity, d.count, d.rate, d.price, d.total,
      ISNULL(d.discountType, ''), d.discount
      FROM SInvoices i JOIN SInvoiceDetail d ON d.invoiceguid = i.invoiceguid
      WHERE i.co = 'DEMO' AND i.calendarId = '$calendar' ORDER BY d.lineNumber" |
    awk -F'\t' '{
      less = ""
      if ($9 + 0 != 0) less = ($8 == "%") ? sprintf("less %g%%", $9) : sprintf("less %.2f", $9)
      printf "    %-8s %-22s %6.2f x %5.2f + %8.2f %-10s %10.2f\n", $1, $2, $4, $5, $6, less, $7 }'
  sql "SELECT amount FROM SInvoices WHERE co = 'DEMO' AND calendarId = '$calendar'" |
    awk '{ printf "  amount %75.2f\n", $1 }'
}

# The submission's own progress: a bar on a terminal, plain lines otherwise.
job_output=
[ -t 2 ] || job_output=--plain

for calendar in "$@"; do
  echo
  echo "== paying $calendar: entering the pay (examples/payroll.vbs close)"
  "$build/bin/vosk-script" "$root/examples/payroll.vbs" close "$calendar"
  echo "== submitting $calendar (vosk-job VoskProcPayroll.SubmitPayroll)"
  # Its progress, time-stamped when not on a terminal, goes to the error stream with the run's.
  "$build/bin/vosk-job" $job_output VoskProcPayroll.SubmitPayroll co=DEMO "CalendarId=$calendar" >&2
  run=$(sql "SELECT runJobId FROM CCalendar WHERE co = 'DEMO' AND calendarId = '$calendar'")
  if [ -z "$run" ]; then
    echo "payroll-day.sh: the submission of $calendar queued no run" >&2
    exit 1
  fi
  echo "== the job workers run the chain of $calendar"
  if ! watch_run "$run" "$calendar"; then
    echo "payroll-day.sh: the run of $calendar did not complete:" >&2
    "$build/bin/vosk-job" --status co=DEMO >&2
    exit 1
  fi
  echo
  "$build/bin/vosk-script" "$root/examples/payroll.vbs" register "$calendar"
  echo
  print_liabilities "$calendar"
  echo
  print_transfers "$calendar"
  echo
  print_ach "$calendar"
  echo
  print_invoice "$calendar"
done
