#!/usr/bin/env bash
# The demo company's payroll submitted and run with the programs of the build:
#   - with the bakery on billing and tax hold, the submission of its open payroll is refused naming
#     the tax hold, and the two hold notifications' mail jobs, run by a worker, leave two message
#     files in the home's outbox, one for each recipient;
#   - with the holds lifted, the payroll's pay entered and its batch closed, the submission queues
#     the run job and marks the payroll "Queued"; two workers then run the run driver and every
#     job of its chain, and the payroll ends "Processed" with its batch "Processed".
# Usage: submit_demo_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" submit_demo
calendar=DEMO-B-2024-02

submit() {
  "$build/bin/vosk-job" --plain VoskProcPayroll.SubmitPayroll co=DEMO "CalendarId=$calendar" >"$out" 2>&1
}

load_demo "$out"
"$build/bin/vosk-script" "$src/examples/hire.vbs" >/dev/null || { fail "the hires failed"; exit 1; }

# On hold: refused, nothing queued but the two warning mails.
sql "UPDATE Company SET billingHold = 1, taxHold = 1 WHERE co = 'DEMO'
     UPDATE CCalendar SET status = 'Closed' WHERE calendarId = '$calendar'" >/dev/null
if submit; then fail "a payroll on hold was submitted: $(cat "$out")"; fi
grep -q "Cannot submit payroll:" "$out" && grep -q "Company is on tax hold" "$out" ||
  fail "the refusal does not name the tax hold: $(cat "$out")"
grep -q "Billing hold: the invoices of the bakery are overdue" "$out" ||
  fail "the billing hold's notification was not logged: $(cat "$out")"
[ "$(sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'")" = Closed ] ||
  fail "the refused payroll changed state"
[ "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'MailClient' AND state = 'active'")" = 2 ] ||
  fail "the holds did not queue two mail jobs: $(sql "SELECT jobClass, state FROM SJob")"
"$build/bin/vosk-job" --worker --once --class MailClient >/dev/null 2>&1 || fail "the mail jobs failed"
mails=$(ls "$home"/outbox/*.eml 2>/dev/null | wc -l)
[ "$mails" = 2 ] || fail "the outbox holds $mails messages, not 2"
grep -l "^To: admin@harborlight.example" "$home"/outbox/*.eml >/dev/null 2>&1 ||
  fail "no message to the administrator"
grep -l "^Subject: Payroll Submission Warning for DEMO - Tax HOLD" "$home"/outbox/*.eml >/dev/null 2>&1 ||
  fail "no tax hold warning"

# Off hold, the pay entered and the batch closed: submitted, then run to the end by two workers.
sql "UPDATE Company SET billingHold = 0, taxHold = 0 WHERE co = 'DEMO'" >/dev/null
"$build/bin/vosk-script" "$src/examples/payroll.vbs" queue "$calendar" >/dev/null || fail "the pay was not entered"
sql "UPDATE CCalendar SET status = 'Closed' WHERE calendarId = '$calendar'" >/dev/null
submit || fail "the submission failed: $(cat "$out")"
[ "$(sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'")" = Queued ] || fail "the payroll is not queued"
run=$(sql "SELECT runJobId FROM CCalendar WHERE calendarId = '$calendar'")
[ "$(sql "SELECT jobClass + ' ' + state FROM SJob WHERE job = '$run'")" = "PayrollProcess active" ] ||
  fail "the run job $run is not an active PayrollProcess job"
[ "$(sql "SELECT status FROM CCalendarDetail WHERE calendarId = '$calendar' AND batch = 'A'")" = Submitted ] ||
  fail "batch A is not submitted"
"$build/bin/vosk-job" --worker --jobs 2 --once >/dev/null 2>&1
status=$(sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'")
[ "$status" = Processed ] || fail "the payroll is $status after the workers ran:
$("$build/bin/vosk-job" --status co=DEMO 2>&1)"
[ "$(sql "SELECT status FROM CCalendarDetail WHERE calendarId = '$calendar' AND batch = 'A'")" = Processed ] ||
  fail "batch A is not processed"
[ "$(sql "SELECT COUNT(*) FROM SJob WHERE (job = '$run' OR topCreator = '$run') AND state <> 'complete'")" = 0 ] ||
  fail "not every job of the run completed: $(sql "SELECT jobClass, state FROM SJob WHERE state <> 'complete'")"
[ "$(sql "SELECT COUNT(*) FROM EPayHist WHERE CALENDARID = '$calendar'")" -gt 0 ] || fail "no paycheck was paid"

finish submit_demo_test
