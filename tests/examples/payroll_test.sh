#!/usr/bin/env bash
# The demo payroll of the main command, end to end on an existing build in a private runtime home:
#   - the command ends with the payroll registers of both bi-weekly payrolls and the year-to-date
#     totals, and a second run prints the very same registers;
#   - the history the calculation job committed equals the register's totals, code by code
#     (amounts, and the taxable wages of every tax), gross and net;
#   - one employee of each kind is paid what a hand calculation from the publications gives;
#   - the garnishment stops at its goal in the second payroll, and reaches its payee: the first
#     payroll prenotes the payee's account (a 0.00 line) and the payroll's agency check step pays
#     that payroll's amount by check, the second payroll deposits its amount to the account;
#   - a payroll that is not in the calendar stops the job with a message.
# Usage: payroll_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
home=${VOSK_HOME:-$build/test-home/payroll}
rm -rf "$home"
mkdir -p "$home"
export VOSK_HOME=$home VOSK_BUILD=$build VOSK_NO_BUILD=1
source "$src/tests/examples/sanitizer.sh"
failures=0
first=$(mktemp)
second=$(mktemp)
trap 'rm -f "$first" "$second"' EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

sql() {
  "$build/bin/vosk-sql" -e "$1" | tail -n +2
}

# The lines of one register (calendar entry $2) in output file $1, from its title to its net total.
register() {
  sed -n "/^Payroll register of DEMO, $2:/,/^  net /p" "$1"
}

# The lines of one check in a register: employee $3's check whose header line matches $4
# ("paid" for the regular check, "Bonus" for the bonus check).
check_lines() {
  register "$1" "$2" | awk -v emp="Employee $3:" -v kind="$4" '
    /^Employee / { inEmp = index($0, emp) == 1; inCheck = 0; next }
    /^Totals / { inEmp = 0; inCheck = 0 }
    /^  check / { inCheck = inEmp && ($0 ~ kind) && (kind != "paid" || $0 !~ /Bonus/); next }
    inCheck { print }'
}

# Expects a line matching the extended regular expression $3 in the given lines ($1 is a label).
expect() {
  local label=$1 lines=$2 pattern=$3
  grep -Eq -- "$pattern" <<<"$lines" || fail "$label: no line matching '$pattern' in:
$lines"
}

for out in "$first" "$second"; do
  if ! bash "$src/scripts/demo.sh" >"$out" 2>&1; then
    fail "the main command exited with an error"
    cat "$out" >&2
    sanitizer_check
    exit 1
  fi
done

# ------------------------------------------------------------------ the command's ending
# Both registers, then the year-to-date totals, then where the home and the database are.
order=$(grep -n -e '^Payroll register of DEMO, DEMO-B-2024-02:' -e '^Payroll register of DEMO, DEMO-B-2024-03:' \
  -e '^Year-to-date totals of DEMO as of 2024-02-09:' -e '^runtime home: ' "$first" | cut -d: -f2- | cut -c1-40)
expected_order="Payroll register of DEMO, DEMO-B-2024-02
Payroll register of DEMO, DEMO-B-2024-03
Year-to-date totals of DEMO as of 2024-0
runtime home: $home"
[ "$order" = "$(printf '%s' "$expected_order" | cut -c1-40)" ] || fail "the command does not end with the registers and the year-to-date totals:
$order"
tail -1 "$first" | grep -q "^database: *$home/vosk.db\$" || fail "the command's last line is not the database"

# ------------------------------------------------------------------ the same register twice
for calendar in DEMO-B-2024-02 DEMO-B-2024-03; do
  [ -n "$(register "$first" "$calendar")" ] || fail "no register of $calendar"
  [ "$(register "$first" "$calendar")" = "$(register "$second" "$calendar")" ] ||
    fail "the second run's register of $calendar differs: $(diff <(register "$first" "$calendar") <(register "$second" "$calendar"))"
done
ytd() { sed -n '/^Year-to-date totals/,/^runtime home/p' "$1"; }
[ "$(ytd "$first")" = "$(ytd "$second")" ] || fail "the second run's year-to-date totals differ"

# ------------------------------------------------------------------ history equals the register
# The register's totals (second run), as "kind code amount taxable" lines, against the same
# figures summed from the committed history by one query.
money() { tr -d ','; }
for calendar in DEMO-B-2024-02 DEMO-B-2024-03; do
  printed=$(register "$second" "$calendar" | sed -n '/^Totals of/,$p' | awk '
    /^    [EDT] / { gsub(",", ""); t = ($1 == "T") ? $6 : ""; printf "%s %s %.2f %s\n", $1, $2, $3, t }
    /^  (gross|net) / { gsub(",", ""); printf "%s %.2f\n", $1, $2 }' | sort)
  stored=$( (sql "SELECT d.det, d.detCode, SUM(d.amount), SUM(d.rate) FROM EPayHist h
                  JOIN EPayHistDetail d ON d.TRANS = h.TRANS
                  WHERE h.co = 'DEMO' AND h.calendarId = '$calendar' AND d.det IN ('E', 'D', 'T')
                  GROUP BY d.det, d.detCode" |
              awk -F'\t' '{ t = ($1 == "T") ? sprintf("%.2f", $4) : ""; printf "%s %s %.2f %s\n", $1, $2, $3, t }'
            sql "SELECT SUM(gross), SUM(net) FROM EPayHist WHERE co = 'DEMO' AND calendarId = '$calendar'" |
              awk -F'\t' '{ printf "gross %.2f\nnet %.2f\n", $1, $2 }') | sed 's/ *$//' | sort)
  printed=$(sed 's/ *$//' <<<"$printed")
  [ -n "$stored" ] || fail "no history of $calendar"
  [ "$printed" = "$stored" ] || fail "the history of $calendar differs from its register's totals:
$(diff <(echo "$printed") <(echo "$stored"))"
done
checks=$(sql "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO' AND calendarId = 'DEMO-B-2024-02'")
[ "$checks" = 4 ] || fail "$checks history checks of DEMO-B-2024-02, expected 4 (three regular and the bonus)"

# ------------------------------------------------------------------ hand calculations
# 2024, bi-weekly (26 pay periods). Federal withholding by IRS Publication 15-T (2024), Worksheet
# 1A with the Annual Percentage Method tables (Forms W-4 from 2020, Step 2 not checked); the
# supplemental rate of 22% on a bonus check (Publication 15 (2024), section 7); social security
# 6.2% and Medicare 1.45% (Publication 15 (2024), section 9); California SDI 1.1% on all wages
# (EDD DE 3395, 2024); California withholding by the exact method of the state's 2024 withholding
# schedules (method B, annual payroll period: standard deduction 5,363 / 10,726 for married with
# two or more allowances, allowance credit 158.40, rate tables with their printed base taxes; bonus
# checks at the flat 10.23%). Section 125 premiums and the health FSA come out of every tax's
# wages, the 401(k) deferral out of income-tax wages only.
#
# Margaret Holloway, salaried, married: 2,800.00 salary; 401(k) 5% = 140.00, medical 62.50, FSA 50.00.
#   FIT wages 2,800.00 - 140.00 - 62.50 - 50.00 = 2,547.50; x 26 = 66,235.00; less 12,900.00
#   = 53,335.00; married table: 2,320.00 + 12% of (53,335.00 - 39,500.00) = 3,980.20; / 26 = 153.08.
#   FICA wages 2,687.50: SS 166.63 (166.625), Medicare 38.97 (38.96875); SDI 29.56 (29.5625).
#   CA wages 2,547.50 (M, 2 allowances); x 26 = 66,235.00; less 10,726 = 55,509; married table:
#   857.03 + 4.4% of (55,509 - 49,368) = 1,127.23; less 2 x 158.40 = 810.43; / 26 = 31.17.
#   Net 2,800.00 - 153.08 - 31.17 - 166.63 - 38.97 - 29.56 - 140.00 - 62.50 - 50.00 = 2,128.09.
# Her bonus check, 1,500.00 with only the 401(k) taken (75.00): FIT 22% of 1,425.00 = 313.50;
#   CA 10.23% of 1,425.00 = 145.78 (145.7775); SS 93.00; Medicare 21.75; SDI 16.50;
#   net 1,500.00 - 313.50 - 145.78 - 93.00 - 21.75 - 16.50 - 75.00 = 834.47.
# Linh Nguyen, hourly 22.50, single: 72 regular hours 1,620.00, 6 overtime hours at straight time
#   135.00 and their premium at half the regular rate (1,755.00 / 78 hours worked = 22.50) 67.50,
#   8 vacation hours 180.00: gross 2,002.50; dental 8.75 (section 125).
#   FIT wages 1,993.75; x 26 = 51,837.50; less 8,600.00 = 43,237.50; single table: 1,160.00 + 12%
#   of (43,237.50 - 17,600.00) = 4,236.50; / 26 = 162.94. SS 123.61 (123.6125), Medicare 28.91
#   (28.909375), SDI 21.93 (21.93125). Garnishment 100.00, United Way 5.00.
#   CA wages 1,993.75 (S, 1 allowance); x 26 = 51,837.50; less 5,363 = 46,474.50; single table:
#   1,056.61 + 6.6% of (46,474.50 - 38,959) = 1,552.63; less 158.40 = 1,394.23; / 26 = 53.62.
#   Net 2,002.50 - 162.94 - 53.62 - 123.61 - 28.91 - 21.93 - 8.75 - 100.00 - 5.00 = 1,497.74.
# Tobias Brandt, 1099 contractor: 40 hours at 55.00 = 2,200.00, no tax; loan 50.00; net 2,150.00.

c=DEMO-B-2024-02
lines=$(check_lines "$second" $c 1007 paid)
expect "salaried check" "$lines" '^    E SAL .* 80\.00 h +2,800\.00$'
expect "salaried check" "$lines" '^    gross +2,800\.00$'
expect "salaried check" "$lines" '^    T FIT +on wages +2,547\.50 +153\.08$'
expect "salaried check" "$lines" '^    T SS +on wages +2,687\.50 +166\.63$'
expect "salaried check" "$lines" '^    T MED +on wages +2,687\.50 +38\.97$'
expect "salaried check" "$lines" '^    T CASDI +on wages +2,687\.50 +29\.56$'
# California unemployment at the new-employer rate of 3.4% and the training tax of 0.1%, both on
# the first 7,000 of the year (EDD, 2024): 91.38 (91.375) and 2.69 (2.6875).
expect "salaried check" "$lines" '^    T CASUI +employer on wage +2,687\.50 +91\.38$'
expect "salaried check" "$lines" '^    T CAETT +employer on wage +2,687\.50 +2\.69$'
expect "salaried check" "$lines" '^    D 401K .* 140\.00$'
expect "salaried check" "$lines" '^    T CASIT +on wages +2,547\.50 +31\.17$'
expect "salaried check" "$lines" '^    net +2,128\.09$'

lines=$(check_lines "$second" $c 1007 Bonus)
expect "bonus check" "$lines" '^    E BON .* 1,500\.00$'
expect "bonus check" "$lines" '^    T FIT +on wages +1,425\.00 +313\.50$'
expect "bonus check" "$lines" '^    T SS +on wages +1,500\.00 +93\.00$'
expect "bonus check" "$lines" '^    T MED +on wages +1,500\.00 +21\.75$'
expect "bonus check" "$lines" '^    D 401K .* 75\.00$'
grep -q '^    D MED' <<<"$lines" && fail "the bonus check took the medical premium again"
expect "bonus check" "$lines" '^    T CASIT +on wages +1,425\.00 +145\.78$'
expect "bonus check" "$lines" '^    net +834\.47$'

lines=$(check_lines "$second" $c 1008 paid)
expect "hourly check" "$lines" '^    E REG .* 72\.00 h +1,620\.00$'
expect "hourly check" "$lines" '^    E OT .* 6\.00 h +135\.00$'
expect "hourly check" "$lines" '^    E OTP .* 67\.50$'
expect "hourly check" "$lines" '^    E VAC .* 8\.00 h +180\.00$'
expect "hourly check" "$lines" '^    gross +2,002\.50$'
expect "hourly check" "$lines" '^    T FIT +on wages +1,993\.75 +162\.94$'
expect "hourly check" "$lines" '^    T SS +on wages +1,993\.75 +123\.61$'
expect "hourly check" "$lines" '^    T MED +on wages +1,993\.75 +28\.91$'
expect "hourly check" "$lines" '^    T CASDI +on wages +1,993\.75 +21\.93$'
expect "hourly check" "$lines" '^    D GARN .* 100\.00$'
expect "hourly check" "$lines" '^    T CASIT +on wages +1,993\.75 +53\.62$'
expect "hourly check" "$lines" '^    net +1,497\.74$'

lines=$(check_lines "$second" $c 1009 paid)
expect "1099 check" "$lines" '^    E REG .* 40\.00 h +2,200\.00$'
expect "1099 check" "$lines" '^    D LOAN .* 50\.00$'
expect "1099 check" "$lines" '^    net +2,150\.00$'
grep -q '^    T ' <<<"$lines" && fail "the 1099 contractor's check has tax lines:
$lines"

# The garnishment's goal of 150.00: 100.00 on the first payroll leaves 50.00 for the second.
# Its payee's account (transit 322271627) is prenoted with the first payroll and takes the
# second payroll's 50.00.
payee='322271627 5500990417'
lines=$(check_lines "$second" DEMO-B-2024-02 1008 paid)
expect "hourly check" "$lines" "^    prenote PPD23 to $payee +0\.00\$"
grep -q "^    deposit PPD2. to $payee" <<<"$lines" && fail "the first payroll deposits to the payee's account before its prenote:
$lines"
lines=$(check_lines "$second" DEMO-B-2024-03 1008 paid)
expect "hourly check of the second payroll" "$lines" '^    D GARN .* 50\.00$'
expect "hourly check of the second payroll" "$lines" "^    deposit PPD22 to $payee +50\.00\$"
grep -q "^    prenote PPD.. to $payee" <<<"$lines" && fail "the second payroll prenotes the payee's account again:
$lines"

# While the payee's account is prenoting, the payroll's agency check step pays the first
# payroll's 100.00 to the agency by check; the second payroll's amount went to the account.
if ! out=$("$build/bin/vosk-job" VoskProcPayroll.GenAgencyChks co=DEMO CalendarId=DEMO-B-2024-02 2>&1); then
  fail "the agency check step of DEMO-B-2024-02 failed: $out"
fi
paid=$(sql "SELECT calendarId, amount FROM CMiscCheckHist
            WHERE co = 'DEMO' AND code = 'CASDU' AND checkType = 'Agency' AND name LIKE 'Nguyen%'" |
        awk -F'\t' '{ printf "%s\t%.2f\n", $1, $2 }')
[ "$paid" = "$(printf 'DEMO-B-2024-02\t100.00')" ] || fail "the garnishment of the prenoting payroll is not paid by one agency check of 100.00: '$paid'"
# The second payroll deposited the garnishment to the payee: its agency step pays it no second time.
if ! out=$("$build/bin/vosk-job" VoskProcPayroll.GenAgencyChks co=DEMO CalendarId=DEMO-B-2024-03 2>&1); then
  fail "the agency check step of DEMO-B-2024-03 failed: $out"
fi
paid=$(sql "SELECT calendarId, amount FROM CMiscCheckHist
            WHERE co = 'DEMO' AND code = 'CASDU' AND checkType = 'Agency'" |
        awk -F'\t' '{ printf "%s\t%.2f\n", $1, $2 }')
[ "$paid" = "$(printf 'DEMO-B-2024-02\t100.00')" ] || fail "the deposited garnishment was paid again by an agency check: '$paid'"

# A payroll that is not in the calendar stops the job with a message and exit code 1.
if out=$("$build/bin/vosk-script" "$src/examples/payroll.vbs" enter DEMO-B-1999-01 2>&1); then
  fail "entering pay for a calendar entry that does not exist succeeded"
else
  grep -q "payroll.vbs: company DEMO has no calendar entry DEMO-B-1999-01" <<<"$out" || fail "no clear message: $out"
fi

sanitizer_check
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
