#!/usr/bin/env bash
# Weeks worked (KVT_CQMM_Weeks), New Jersey's base weeks (KVT_CQMM_NJBaseWeeks, as its writer
# calls them) and Pennsylvania's credit weeks (KVT_CQMM_AmountWeeks of PACreditWeek, as the wage
# collection calls it), as the wage file takes them, on history the payroll
# wrote: the demo's year (fixture demo_year), and three monthly payrolls of two monthly employees
# paid here, each calculated and committed by the calculation step. A week counts the days of the
# pay periods the quarter's checks pay, each day once, divided by seven; a base week also needs a
# weekly rate of at least the year's amount (283.00 in 2024), a credit week at least 116.00 in
# 2024, a check's gross spread evenly over the days of its period. The payroll keeps each check's
# period in beginDate and endDate; the counts by hand:
#   first quarter of 2024
#     - the salaried manager (1007), biweekly, 8 January to 17 March: 70 days, 10 weeks; her bonus
#       check pays the period of 8-21 January again and adds nothing;
#     - the hourly baker (1008), biweekly, the same periods: 10 weeks;
#     - the accountant (1010), semimonthly, 1 January to 31 March: 91 days, 13 weeks;
#     - the monthly employee, 1 January to 31 March (31 + 29 + 31 days): 91 days, 13 weeks;
#     every one of them at a weekly rate far above 283.00, so the base weeks and the credit weeks
#     are the same;
#     - the part-time monthly employee, 500.00 a month, the same 91 days, 13 weeks worked: January
#       and March pay 500.00 / 31 x 7 = 112.90 a week, under 116.00, February 500.00 / 29 x 7 =
#       120.69: 29 days, 4 credit weeks; no base week;
#   fourth quarter of 2024
#     - the manager, 16 September to 22 December: 98 days, 14 weeks, no more than the quarter's
#       13; her year-end bonus check of 20 December pays 9-22 December again;
#     - the baker, who left after 13 October: 16 September to 13 October, 28 days, 4 weeks;
#     the credit weeks the same.
# A quarter of a year without its credit-week amount (2023), or without its base-week amount
# (2022), is an error naming the company.
# With "pg" as the third argument on the server's copy of the year (fixture demo_year_pg).
# Usage: weeks_demo_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" quarterly_weeks "${3:-}"
use_demo_year "${3:-}"

# The monthly payrolls of the first quarter, on days no other payroll of the demo has.
sql "INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process)
       VALUES ('DEMO', 'DEMO-M-2024-01', 'M', '2024-01-01', '2024-01-31', '2024-01-30', 'Scheduled', 0)
     INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process)
       VALUES ('DEMO', 'DEMO-M-2024-02', 'M', '2024-02-01', '2024-02-29', '2024-02-28', 'Scheduled', 0)
     INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status, process)
       VALUES ('DEMO', 'DEMO-M-2024-03', 'M', '2024-03-01', '2024-03-31', '2024-03-28', 'Scheduled', 0)
     INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
       VALUES ('DEMO', 'DEMO-M-2024-01', 'A', '2024-01-01', '2024-01-31', '2024-01-30', 'Open', 'Monthly salaries')
     INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
       VALUES ('DEMO', 'DEMO-M-2024-02', 'A', '2024-02-01', '2024-02-29', '2024-02-28', 'Open', 'Monthly salaries')
     INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status, description)
       VALUES ('DEMO', 'DEMO-M-2024-03', 'A', '2024-03-01', '2024-03-31', '2024-03-28', 'Open', 'Monthly salaries')" \
  >"$out" || setup_failed "the monthly calendar could not be added" "$out"
"$build/bin/vosk-script" "$src/tests/procpayroll/quarterly/monthly.vbs" hire >"$out" 2>&1 ||
  setup_failed "the monthly employee was not hired" "$out"
"$build/bin/vosk-script" "$src/tests/procpayroll/quarterly/monthly.vbs" hire-part >"$out" 2>&1 ||
  setup_failed "the part-time monthly employee was not hired" "$out"
for calendar in DEMO-M-2024-01 DEMO-M-2024-02 DEMO-M-2024-03; do
  "$build/bin/vosk-script" "$src/tests/procpayroll/quarterly/monthly.vbs" enter "$calendar" >"$out" 2>&1 ||
    setup_failed "the monthly pay of $calendar was not entered" "$out"
  emps=$(sed -n 's/^employees: //p' "$out")
  "$build/bin/vosk-job" --plain VoskProcPayroll.PaycheckCalc co=DEMO "CalendarId=$calendar" "emps=$emps" >"$out" 2>&1 ||
    setup_failed "the monthly payroll $calendar was not calculated" "$out"
done
monthly=$(sql "SELECT LTRIM(ID) FROM EInfo WHERE co = 'DEMO' AND ssn = '655-01-2203'")
part=$(sql "SELECT LTRIM(ID) FROM EInfo WHERE co = 'DEMO' AND ssn = '655-01-2204'")
expect "the monthly employees' checks, each with its period" \
  "$(sql "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO' AND LTRIM(id) IN ('$monthly', '$part')
          AND beginDate IS NOT NULL AND endDate IS NOT NULL AND gross > 0")" 6
expect "the part-time employee's gross in cents, month by month" \
  "$(sql "SELECT CAST(ROUND(gross * 100, 0) AS int) FROM EPayHist WHERE co = 'DEMO' AND LTRIM(id) = '$part'
          ORDER BY checkDate" | tr '\n' ' ')" "50000 50000 50000 "

# Each procedure's rows: the employee (his ID, or his SSN for the base weeks) and the weeks.
# Pennsylvania's credit-week amount, its words and the rows by ID: the wage collection's arguments.
pa="'PACreditWeek', 'PA', 'Pennsylvania credit-week amount', 0"
weeks() {  # weeks PROCEDURE FROM TO [MORE-ARGUMENTS]
  sql "{call $1('$2', '$3', 'DEMO'${4:+, $4})}" | awk -F'\t' '{ gsub(/ /, "", $1); printf "%s=%d ", $1, $2 }'
}
expect "weeks worked, first quarter" "$(weeks KVT_CQMM_Weeks 2024-01-01 2024-03-31)" \
  "1007=10 1008=10 1009=10 1010=13 $monthly=13 $part=13 "
expect "New Jersey's base weeks, first quarter" "$(weeks KVT_CQMM_NJBaseWeeks 2024-01-01 2024-03-31)" \
  "618-22-4471=10 627-45-1093=10 633-18-2250=10 641-30-5582=13 655-01-2203=13 655-01-2204=0 "
expect "Pennsylvania's credit weeks, first quarter" "$(weeks KVT_CQMM_AmountWeeks 2024-01-01 2024-03-31 "$pa")" \
  "1007=10 1008=10 1009=10 1010=13 $monthly=13 $part=4 "
expect "weeks worked, fourth quarter" "$(weeks KVT_CQMM_Weeks 2024-10-01 2024-12-31)" \
  "1007=13 1008=4 1009=13 1010=13 "
expect "New Jersey's base weeks, fourth quarter" "$(weeks KVT_CQMM_NJBaseWeeks 2024-10-01 2024-12-31)" \
  "618-22-4471=13 627-45-1093=4 633-18-2250=13 641-30-5582=13 "
expect "Pennsylvania's credit weeks, fourth quarter" "$(weeks KVT_CQMM_AmountWeeks 2024-10-01 2024-12-31 "$pa")" \
  "1007=13 1008=4 1009=13 1010=13 "
"$build/bin/vosk-sql" -e "{call KVT_CQMM_AmountWeeks('2023-01-01', '2023-03-31', 'DEMO', $pa)}" >"$out" 2>&1 &&
  fail "a quarter of 2023, which has no credit-week amount, was counted: $(cat "$out")"
grep -q "No Pennsylvania credit-week amount (PACreditWeek) is in force at the end of the quarter of company DEMO" "$out" ||
  fail "the quarter without its credit-week amount does not say so: $(cat "$out")"
"$build/bin/vosk-sql" -e "{call KVT_CQMM_NJBaseWeeks('2022-01-01', '2022-03-31', 'DEMO')}" >"$out" 2>&1 &&
  fail "a quarter of 2022, which has no base-week amount, was counted: $(cat "$out")"
grep -q "No New Jersey base-week amount (NJBaseWeek) is in force at the end of the quarter of company DEMO" "$out" ||
  fail "the quarter without its base-week amount does not say so: $(cat "$out")"
# Pennsylvania's own procedure is gone: the wage collection calls the one procedure for it.
"$build/bin/vosk-sql" -e "{call KVT_CQMM_PACreditWeeks('2024-01-01', '2024-03-31', 'DEMO')}" >"$out" 2>&1 &&
  fail "KVT_CQMM_PACreditWeeks is still there: $(cat "$out")"

# A week paid at a weekly rate under the year's amount is no base week: with an amount above
# every weekly rate of the quarter, none is left.
sql "UPDATE SVariable SET numberValue = 5000 WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2024-01-01'" >/dev/null
expect "base weeks under an amount no one earns" "$(weeks KVT_CQMM_NJBaseWeeks 2024-01-01 2024-03-31)" \
  "618-22-4471=0 627-45-1093=0 633-18-2250=0 641-30-5582=0 655-01-2203=0 655-01-2204=0 "
finish "weeks worked, base weeks and credit weeks of the demo's year"
