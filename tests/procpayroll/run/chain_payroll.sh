# The demo's payroll of the job chain tests (chain_faults_test.sh, chain_restart_test.sh), sourced
# after tests/lib/home.sh:
#   calendar   the payroll, DEMO-B-2024-02;
#   prepare    a fresh demo with the payroll's pay entered, its batch closed and the payroll
#              submitted; sets $run, the run driver's job;
#   workers    two job workers that run what is queued, then end;
#   paid       what the payroll paid and what its chain was;
#   undisturbed  the payroll prepared and run by the workers undisturbed: what it paid, the
#              figures a disturbed run has to meet, in $figures (it must end Processed).
calendar=DEMO-B-2024-02
prepare() {
  load_demo "$out"
  "$build/bin/vosk-script" "$src/examples/hire.vbs" >/dev/null || { fail "the hires failed"; exit 1; }
  "$build/bin/vosk-script" "$src/examples/payroll.vbs" queue "$calendar" >/dev/null || { fail "the pay was not entered"; exit 1; }
  sql "UPDATE CCalendar SET status = 'Closed' WHERE calendarId = '$calendar'" >/dev/null
  "$build/bin/vosk-job" --plain VoskProcPayroll.SubmitPayroll co=DEMO "CalendarId=$calendar" >"$out" 2>&1 ||
    { fail "the submission failed: $(cat "$out")"; exit 1; }
  run=$(sql "SELECT runJobId FROM CCalendar WHERE calendarId = '$calendar'")
}
workers() { timeout -k 10 600 "$build/bin/vosk-job" --worker --jobs 2 --once >/dev/null 2>&1; }
paid() {
  sql "SELECT status FROM CCalendar WHERE calendarId = '$calendar'"
  sql "SELECT COUNT(*), SUM(net) FROM EPayHist WHERE CALENDARID = '$calendar'"
  sql "SELECT jobClass, state FROM SJob WHERE creator = '$run' ORDER BY jobClass"
  sql "SELECT COUNT(*) FROM SJob WHERE topCreator = '$run' AND state <> 'complete'"
}
undisturbed() {
  prepare
  workers
  paid >"$figures"
  grep -qx Processed "$figures" || fail "the undisturbed payroll did not end Processed: $(cat "$figures")"
}
