#!/usr/bin/env bash
# The demo company paid in 2025 and in 2026, each on a freshly loaded demo with its hires: the
# employer taxes' wage bases follow the year's tax tables (no "erTaxBase" mismatch or any other
# error from the calculation steps), and a year whose California withholding table is not loaded (2025) is not withheld by another
# year's: the payroll script leaves the tax off and says so, while 2026 withholds it.
# Usage: payroll_years_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" payroll_years

# A fresh demo with its four hires and one bi-weekly calendar entry $1 (period $2 to $3, check
# date $4), the workers' compensation policy renewed for the year at its 2024 rates, then that
# payroll entered, calculated, numbered and finished; every line of the steps goes to $out.
pay_year() {
  local calendar=$1 begin=$2 end=$3 check=$4 entered employees
  rm -rf "$home"
  mkdir -p "$home"
  : >"$out"
  bash "$src/db/demo/load-demo.sh" "$build" >>"$out" 2>&1 || { fail "$calendar: loading the demo"; return 1; }
  "$build/bin/vosk-script" "$src/examples/hire.vbs" >>"$out" 2>&1 || { fail "$calendar: hiring"; return 1; }
  "$build/bin/vosk-sql" -e "INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate,
      status, process, firstOfMonth, lastOfMonth, lastOfQuarter)
    VALUES ('DEMO', '$calendar', 'B', '$begin', '$end', '$check', 'Scheduled', 0, 0, 0, 0)
    INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
    VALUES ('DEMO', '$calendar', 'A', '$begin', '$end', '$check', 'Open', 'Bi-weekly hours')
    INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate)
      SELECT co, wcc, state, '${check:0:4}-01-01', '${check:0:4}-12-31', rate, expRate FROM CWorkCompRate
      WHERE co = 'DEMO' AND startDate = '2024-01-01'" >/dev/null ||
    { fail "$calendar: adding the calendar entry"; return 1; }
  entered=$("$build/bin/vosk-script" "$src/examples/payroll.vbs" enter "$calendar" 2>&1) ||
    { fail "$calendar: entering the pay: $entered"; return 1; }
  echo "$entered" >>"$out"
  employees=$(printf '%s\n' "$entered" | sed -n 's/^employees: //p')
  for step in PaycheckCalc AssignChkNbrs PayrollFinish; do
    local args=(co=DEMO "CalendarId=$calendar")
    [ "$step" = PaycheckCalc ] && args+=("emps=$employees")
    "$build/bin/vosk-job" --plain "VoskProcPayroll.$step" "${args[@]}" >>"$out" 2>&1 ||
      fail "$calendar: the step $step failed"
  done
}

# The calculation steps report no error and no wage-base mismatch; each hire has a check.
expect_clean() {
  local calendar=$1
  if grep -Eq '^[^ ]+ [^ ]+ +error ' "$out" || grep -q 'mismatch' "$out"; then
    fail "$calendar: the steps reported an error:
$(grep -E -e '^[^ ]+ [^ ]+ +error ' -e 'mismatch' "$out")"
  fi
  local checks
  checks=$(sql "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO' AND calendarId = '$calendar'")
  [ "$checks" = 3 ] || fail "$calendar: $checks checks in history, expected 3"
}

# 2025: no California withholding table is loaded for the year.
pay_year DEMO-B-2025-02 2025-01-06 2025-01-19 2025-01-24
expect_clean DEMO-B-2025-02
grep -q "CASIT left off, the system has no 2025 table for it" "$out" ||
  fail "2025: the payroll script did not say that California withholding has no 2025 table"
n=$(sql "SELECT COUNT(*) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
         WHERE h.co = 'DEMO' AND h.calendarId = 'DEMO-B-2025-02' AND d.det = 'T' AND d.detCode = 'CASIT'")
[ "$n" = 0 ] || fail "2025: $n California withholding lines, expected none without the year's table"

# 2026: every table is loaded, California withholding included.
pay_year DEMO-B-2026-02 2026-01-05 2026-01-18 2026-01-23
expect_clean DEMO-B-2026-02
grep -q "left off" "$out" && fail "2026: a tax was left off: $(grep 'left off' "$out")"
n=$(sql "SELECT COUNT(*) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
         WHERE h.co = 'DEMO' AND h.calendarId = 'DEMO-B-2026-02' AND d.det = 'T' AND d.detCode = 'CASIT'")
[ "$n" -ge 1 ] || fail "2026: no California withholding line"

finish "2025 and 2026 payrolls of the demo"
