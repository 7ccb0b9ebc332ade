#!/usr/bin/env bash
# The demo payroll of the main command, end to end on an existing build in a private runtime home:
#   - the command ends with the payroll registers of the first semi-monthly payroll and both
#     bi-weekly payrolls, each with the service bureau's invoice for it, and the year-to-date
#     totals, and a second run prints the very same registers and invoices;
#   - the history the calculation job committed equals the register's totals, code by code
#     (amounts, and the taxable wages of every tax), gross and net;
#   - one employee of each kind is paid what a hand calculation from the publications gives, the
#     medical and dental premiums coming from the insurance enrolments;
#   - the garnishment stops at its goal in the second payroll, and reaches its payee: the first
#     payroll prenotes the payee's account (a 0.00 line) and the payroll's agency check step pays
#     that payroll's amount by check, once however often the step runs; the second payroll
#     deposits its amount to the account;
#   - the agency check step pays the 401(k) plan administrator each payroll's committed deferrals
#     by one check, however often it runs, and a monthly agency not due on the payroll nothing;
#   - the calculation job run again over a paid payroll names each paid check and pays nothing
#     twice; an employee number no employee has fails it;
#   - both bi-weekly payrolls deleted and paid again (two calculations, two accrual steps and two
#     numberings at once) give the first registers byte for byte: the deletion puts back the
#     balances the checks moved, the leave their accruals posted and the check numbers at the end
#     of the series;
#   - a payroll that is not in the calendar stops the job with a message.
# Usage: payroll_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" payroll
scratch first second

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

run_demo "$first"
run_demo "$second"

# ------------------------------------------------------------------ the command's ending
# Both registers, then the year-to-date totals, then where the home and the database are.
order=$(grep -n -e '^Payroll register of DEMO, DEMO-[BS]-2024-0[123]:' -e '^Invoice [0-9]* of DEMO, ' \
  -e '^Year-to-date totals of DEMO as of 2024-02-09:' -e '^runtime home: ' "$first" | cut -d: -f2- | cut -c1-40)
expected_order="Payroll register of DEMO, DEMO-S-2024-01
Invoice 1 of DEMO, DEMO-S-2024-01: Harbor Light Bakery, Inc.
Payroll register of DEMO, DEMO-B-2024-02
Invoice 2 of DEMO, DEMO-B-2024-02: Harbor Light Bakery, Inc.
Payroll register of DEMO, DEMO-B-2024-03
Invoice 3 of DEMO, DEMO-B-2024-03: Harbor Light Bakery, Inc.
Year-to-date totals of DEMO as of 2024-0
runtime home: $home"
[ "$order" = "$(printf '%s' "$expected_order" | cut -c1-40)" ] || fail "the command does not end with the registers and the year-to-date totals:
$order"
tail -1 "$first" | grep -q "^database: *$home/vosk.db\$" || fail "the command's last line is not the database"

# ------------------------------------------------------------------ the same register twice
for calendar in DEMO-B-2024-02 DEMO-B-2024-03 DEMO-S-2024-01; do
  [ -n "$(register "$first" "$calendar")" ] || fail "no register of $calendar"
  [ "$(register "$first" "$calendar")" = "$(register "$second" "$calendar")" ] ||
    fail "the second run's register of $calendar differs: $(diff <(register "$first" "$calendar") <(register "$second" "$calendar"))"
done
invoice() { sed -n "/^Invoice [0-9]* of DEMO, $2:/,/^  amount /p" "$1"; }
for calendar in DEMO-B-2024-02 DEMO-B-2024-03 DEMO-S-2024-01; do
  [ "$(invoice "$first" "$calendar")" = "$(invoice "$second" "$calendar")" ] ||
    fail "the second run's invoice of $calendar differs"
done
ytd() { sed -n '/^Year-to-date totals/,/^runtime home/p' "$1"; }
[ "$(ytd "$first")" = "$(ytd "$second")" ] || fail "the second run's year-to-date totals differ"

# ------------------------------------------------------------------ history equals the register
# The register's totals (second run), as "kind code amount taxable" lines, against the same
# figures summed from the committed history by one query.
money() { tr -d ','; }
for calendar in DEMO-B-2024-02 DEMO-B-2024-03 DEMO-S-2024-01; do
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
  # The database's own sums equal the printed totals with '=': money is summed exactly, so each
  # sum is the figure itself, not a neighbour of it. One query counts the sums that differ.
  history="FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS WHERE h.co = 'DEMO' AND h.calendarId = '$calendar'"
  differing=$(awk -v hist="$history" -v cal="$calendar" '
    NF >= 3 && $1 ~ /^[EDT]$/ {
      printf "%s(SELECT CASE WHEN SUM(d.amount) = %s THEN 0 ELSE 1 END %s AND d.det = '\''%s'\'' AND d.detCode = '\''%s'\'')\n", (n++ ? "+ " : ""), $3, hist, $1, $2 }
    $1 == "gross" || $1 == "net" {
      printf "%s(SELECT CASE WHEN SUM(%s) = %s THEN 0 ELSE 1 END FROM EPayHist WHERE co = '\''DEMO'\'' AND calendarId = '\''%s'\'')\n", (n++ ? "+ " : ""), $1, $2, cal }' <<<"$printed")
  [ "$(sql "SELECT $differing")" = 0 ] || fail "sums of the history of $calendar differ from its register's totals under '='"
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
# Insurance premiums from the demo's plans, each spread over the year's checks (monthly x 12 /
# checks a year, to the cent), taken under section 125:
#   PPO medical, employee only, age band 30-39 (Margaret is 39 on the check date): 468.50 a month;
#   468.50 x 12 / 26 = 216.23 (216.2308) a check. The employer pays 80%: 374.80 a month, 374.80 x
#   12 / 26 = 172.98 (172.9846) a check; her deduction is the rest, 216.23 - 172.98 = 43.25.
#   Dental, employee only, 38.50 a month, all the employee's: 38.50 x 12 / 26 = 17.77 (17.7692).
#
# Margaret Holloway, salaried, married: 2,800.00 salary; 401(k) 5% = 140.00, medical 43.25, FSA 50.00.
#   FIT wages 2,800.00 - 140.00 - 43.25 - 50.00 = 2,566.75; x 26 = 66,735.50; less 12,900.00
#   = 53,835.50; married table: 2,320.00 + 12% of (53,835.50 - 39,500.00) = 4,040.26; / 26 = 155.39
#   (155.3946).
#   FICA wages 2,706.75: SS 167.82 (167.8185), Medicare 39.25 (39.247875); SDI 29.77 (29.77425).
#   CA wages 2,566.75 (M, 2 allowances); x 26 = 66,735.50; less 10,726 = 56,009.50; married table:
#   857.03 + 4.4% of (56,009.50 - 49,368) = 1,149.256; less 2 x 158.40 = 832.456; / 26 = 32.02
#   (32.0175).
#   Net 2,800.00 - 155.39 - 32.02 - 167.82 - 39.25 - 29.77 - 140.00 - 43.25 - 50.00 = 2,142.50.
# Her bonus check, 1,500.00 with only the 401(k) taken (75.00): FIT 22% of 1,425.00 = 313.50;
#   CA 10.23% of 1,425.00 = 145.78 (145.7775); SS 93.00; Medicare 21.75; SDI 16.50;
#   net 1,500.00 - 313.50 - 145.78 - 93.00 - 21.75 - 16.50 - 75.00 = 834.47.
# Linh Nguyen, hourly 22.50, single: 72 regular hours 1,620.00, 6 overtime hours at straight time
#   135.00 and their premium at half the regular rate (1,755.00 / 78 hours worked = 22.50) 67.50,
#   8 vacation hours 180.00: gross 2,002.50; dental 17.77 (section 125).
#   FIT wages 1,984.73; x 26 = 51,602.98; less 8,600.00 = 43,002.98; single table: 1,160.00 + 12%
#   of (43,002.98 - 17,600.00) = 4,208.3576; / 26 = 161.86 (161.8599). SS 123.05 (123.05326),
#   Medicare 28.78 (28.778585), SDI 21.83 (21.83203). Garnishment 100.00, United Way 5.00.
#   CA wages 1,984.73 (S, 1 allowance); x 26 = 51,602.98; less 5,363 = 46,239.98; single table:
#   1,056.61 + 6.6% of (46,239.98 - 38,959) = 1,537.1547; less 158.40 = 1,378.7547; / 26 = 53.03
#   (53.0290).
#   Net 2,002.50 - 161.86 - 53.03 - 123.05 - 28.78 - 21.83 - 17.77 - 100.00 - 5.00 = 1,491.18.
# Tobias Brandt, 1099 contractor: 40 hours at 55.00 = 2,200.00, no tax; loan 50.00; net 2,150.00.
# Employer taxes on Margaret's check: California unemployment at the new-employer rate of 3.4% and
#   the training tax of 0.1%, both on the first 7,000 of the year (EDD, 2024): 92.03 (92.0295) and
#   2.71 (2.70675); FUTA 0.6% (6.0% less the 5.4% credit, Publication 15 (2024), section 14) on the
#   first 7,000: 16.24 (16.2405).
#
# 2024, semi-monthly (24 pay periods), DEMO-S-2024-01 (1-15 January, paid 15 January).
# Rosa Alvarez, salaried, single, 1 California allowance: 2,500.00 salary; dental 38.50 x 12 / 24
#   = 19.25 (section 125).
#   FIT wages 2,480.75; x 24 = 59,538.00; less 8,600.00 = 50,938.00; single table: 1,160.00 + 12%
#   of (50,938.00 - 17,600.00) = 5,160.56; / 24 = 215.02 (215.0233).
#   SS 153.81 (153.8065), Medicare 35.97 (35.970875), SDI 27.29 (27.28825).
#   CA wages 2,480.75; x 24 = 59,538.00; less 5,363 = 54,175.00; single table: 2,054.66 + 8.8% of
#   (54,175.00 - 54,081) = 2,062.932; less 158.40 = 1,904.532; / 24 = 79.36 (79.3555).
#   Employer: FUTA 0.6% 14.88 (14.8845), CASUI 3.4% 84.35 (84.3455), CAETT 0.1% 2.48 (2.48075).
#   Net 2,500.00 - 215.02 - 79.36 - 153.81 - 35.97 - 27.29 - 19.25 = 1,969.30.

c=DEMO-B-2024-02
lines=$(check_lines "$second" $c 1007 paid)
expect "salaried check" "$lines" '^    E SAL .* 80\.00 h +2,800\.00$'
expect "salaried check" "$lines" '^    gross +2,800\.00$'
expect "salaried check" "$lines" '^    T FIT +on wages +2,566\.75 +155\.39$'
expect "salaried check" "$lines" '^    T SS +on wages +2,706\.75 +167\.82$'
expect "salaried check" "$lines" '^    T MED +on wages +2,706\.75 +39\.25$'
expect "salaried check" "$lines" '^    T CASDI +on wages +2,706\.75 +29\.77$'
expect "salaried check" "$lines" '^    T CASUI +employer on wage +2,706\.75 +92\.03$'
expect "salaried check" "$lines" '^    T CAETT +employer on wage +2,706\.75 +2\.71$'
expect "salaried check" "$lines" '^    T FUTA +employer on wage +2,706\.75 +16\.24$'
expect "salaried check" "$lines" '^    D MED .* 43\.25$'
expect "salaried check" "$lines" '^    D FSA .* 50\.00$'
expect "salaried check" "$lines" '^    D 401K .* 140\.00$'
expect "salaried check" "$lines" '^    T CASIT +on wages +2,566\.75 +32\.02$'
expect "salaried check" "$lines" '^    net +2,142\.50$'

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
expect "hourly check" "$lines" '^    T FIT +on wages +1,984\.73 +161\.86$'
expect "hourly check" "$lines" '^    T SS +on wages +1,984\.73 +123\.05$'
expect "hourly check" "$lines" '^    T MED +on wages +1,984\.73 +28\.78$'
expect "hourly check" "$lines" '^    T CASDI +on wages +1,984\.73 +21\.83$'
expect "hourly check" "$lines" '^    D DEN .* 17\.77$'
expect "hourly check" "$lines" '^    D GARN .* 100\.00$'
expect "hourly check" "$lines" '^    T CASIT +on wages +1,984\.73 +53\.03$'
expect "hourly check" "$lines" '^    net +1,491\.18$'

lines=$(check_lines "$second" $c 1009 paid)
expect "1099 check" "$lines" '^    E REG .* 40\.00 h +2,200\.00$'
expect "1099 check" "$lines" '^    D LOAN .* 50\.00$'
expect "1099 check" "$lines" '^    net +2,150\.00$'
grep -q '^    T ' <<<"$lines" && fail "the 1099 contractor's check has tax lines:
$lines"

lines=$(check_lines "$second" DEMO-S-2024-01 1010 paid)
expect "semi-monthly check" "$lines" '^    E SAL .* 86\.67 h +2,500\.00$'
expect "semi-monthly check" "$lines" '^    gross +2,500\.00$'
expect "semi-monthly check" "$lines" '^    T FIT +on wages +2,480\.75 +215\.02$'
expect "semi-monthly check" "$lines" '^    T CASIT +on wages +2,480\.75 +79\.36$'
expect "semi-monthly check" "$lines" '^    T SS +on wages +2,480\.75 +153\.81$'
expect "semi-monthly check" "$lines" '^    T MED +on wages +2,480\.75 +35\.97$'
expect "semi-monthly check" "$lines" '^    T CASDI +on wages +2,480\.75 +27\.29$'
expect "semi-monthly check" "$lines" '^    T FUTA +employer on wage +2,480\.75 +14\.88$'
expect "semi-monthly check" "$lines" '^    T CASUI +employer on wage +2,480\.75 +84\.35$'
expect "semi-monthly check" "$lines" '^    T CAETT +employer on wage +2,480\.75 +2\.48$'
expect "semi-monthly check" "$lines" '^    D DEN .* 19\.25$'
expect "semi-monthly check" "$lines" '^    net +1,969\.30$'

# The medical and dental lines are the insurance stage's (an insurance line, "I"), priced from the
# enrolments; none is a flat deduction of the employee's own.
plain=$(sql "SELECT COUNT(*) FROM EDed WHERE co = 'DEMO' AND dcode IN ('MED', 'DEN')")
[ "$plain" = 0 ] || fail "$plain flat medical or dental deductions are set up"
kinds=$(sql "SELECT DISTINCT d.detCode + ' ' + d.TransType FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
             WHERE h.co = 'DEMO' AND d.det = 'D' AND d.detCode IN ('MED', 'DEN') ORDER BY 1")
[ "$kinds" = "$(printf 'DEN I\nMED I')" ] || fail "the medical and dental lines are not the insurance stage's: '$kinds'"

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

# The payroll chain's agency step wrote the agencies' checks already: they are taken back here and
# made again payroll by payroll.
sql "DELETE FROM CAgencyCheckLine
     DELETE FROM CMiscCheckHist WHERE co = 'DEMO' AND checkType = 'Agency'
     UPDATE CAgency SET lastCheckDate = NULL WHERE co = 'DEMO'" >/dev/null

# Runs the agency check step of payroll $1 ($2 says which run) and answers the company's agency
# checks, as "agency<TAB>calendar<TAB>amount" lines, or the step's failure (which no check list
# equals).
agency_checks_after() {
  local out
  if ! out=$("$build/bin/vosk-job" VoskProcPayroll.GenAgencyChks co=DEMO "CalendarId=$1" 2>&1); then
    echo "the $2 agency check step of $1 failed: $out"
    return
  fi
  sql "SELECT code, calendarId, amount FROM CMiscCheckHist WHERE co = 'DEMO' AND checkType = 'Agency'
       ORDER BY calendarId, code" |
    awk -F'\t' '{ printf "%s\t%s\t%.2f\n", $1, $2, $3 }'
}
# The agency checks of DEMO-B-2024-02 (paid 26 January 2024):
#   - the garnishment agency CASDU: while the payee's account is prenoting, the payroll's 100.00
#     is paid to the agency by check (the prenote payment);
#   - the 401(k) plan administrator PLANADM: Margaret's deferrals of 5% on both of her checks,
#     140.00 (5% of 2,800.00) + 75.00 (5% of 1,500.00) = 215.00, on the agency's own check;
#   - United Way (UWAY) is paid with the first check of a month (days 1-7): 26 January is not, so
#     no check is written and its 5.00 stays owed.
b02_checks=$(printf 'CASDU\tDEMO-B-2024-02\t100.00\nPLANADM\tDEMO-B-2024-02\t215.00')
paid=$(agency_checks_after DEMO-B-2024-02 first)
[ "$paid" = "$b02_checks" ] || fail "the agency checks of DEMO-B-2024-02 are not CASDU 100.00 and PLANADM 215.00: '$paid'"
# The step run again for the same payroll finds the payments made and pays nothing more.
paid=$(agency_checks_after DEMO-B-2024-02 second)
[ "$paid" = "$b02_checks" ] || fail "a second run of the agency step paid the payroll's agencies again: '$paid'"
# Each paid 401(k) line is marked once, by PLANADM's check; the United Way line is not marked.
marks=$(sql "SELECT d.detCode, COUNT(*), SUM(d.amount) FROM CAgencyCheckLine k
             JOIN CMiscCheckHist c ON c.Trans = k.checkTrans JOIN EPayHistDetail d ON d.GUIDFIELD = k.paidLine
             WHERE c.co = 'DEMO' GROUP BY d.detCode ORDER BY d.detCode" |
        awk -F'\t' '{ printf "%s %d %.2f\n", $1, $2, $3 }')
[ "$marks" = "401K 2 215.00" ] || fail "the lines paid by the agency checks are not the two 401(k) lines of 215.00: '$marks'"
# DEMO-B-2024-03 (9 February): PLANADM gets Margaret's 140.00; the second payroll deposited the
# garnishment to the payee, so CASDU gets no second check; United Way is not due (second week).
paid=$(agency_checks_after DEMO-B-2024-03 first)
[ "$paid" = "$b02_checks"$'\n'"$(printf 'PLANADM\tDEMO-B-2024-03\t140.00')" ] ||
  fail "the agency checks after DEMO-B-2024-03 are not B-02's and PLANADM 140.00: '$paid'"

# ------------------------------------------------------------------ the service bureau's invoices
# The demo's billing set-up: the bureau's table CHECKS (40.00 a payroll and 2.50 a check from the
# first check on), direct deposits at the company's 0.45 each, the check stock courier at 15.00
# less 10% (1.50). Each payroll has one invoice, amount the sum of its lines:
#   DEMO-S-2024-01: 1 check 40.00 + 1 x 2.50 = 42.50; courier 13.50; no deposit 0.00; 56.00.
#   DEMO-B-2024-02: 4 checks 40.00 + 4 x 2.50 = 50.00; courier 13.50; no deposit (the accounts
#     prenote) 0.00; 63.50.
#   DEMO-B-2024-03: 3 checks 40.00 + 3 x 2.50 = 47.50; courier 13.50; 2 deposits 2 x 0.45 = 0.90;
#     61.90.
expect_invoice() {
  local calendar=$1 checks=$2 deposits=$3 amount=$4 lines
  lines=$(invoice "$second" "$calendar")
  expect "invoice of $calendar" "$lines" "^    CHECKS +Paychecks processed +[0-9.]+ x +2\.50 \+ +40\.00 +$checks\$"
  expect "invoice of $calendar" "$lines" '^    COURIER +Check stock courier +1\.00 x +0\.00 \+ +15\.00 less 10% +13\.50$'
  expect "invoice of $calendar" "$lines" "^    DIRDEP +Direct deposits +[0-9.]+ x +0\.45 \+ +0\.00 +$deposits\$"
  expect "invoice of $calendar" "$lines" "^  amount +$amount\$"
}
expect_invoice DEMO-S-2024-01 42.50 0.00 56.00
expect_invoice DEMO-B-2024-02 50.00 0.00 63.50
expect_invoice DEMO-B-2024-03 47.50 0.90 61.90
invoices=$(sql "SELECT i.calendarId, COUNT(*), i.amount, SUM(d.total) FROM SInvoices i
                JOIN SInvoiceDetail d ON d.invoiceguid = i.invoiceguid WHERE i.co = 'DEMO'
                GROUP BY i.calendarId, i.amount ORDER BY i.calendarId" |
           awk -F'\t' '{ printf "%s %d %.2f %.2f\n", $1, $2, $3, $4 }')
[ "$invoices" = "DEMO-B-2024-02 3 63.50 63.50
DEMO-B-2024-03 3 61.90 61.90
DEMO-S-2024-01 3 56.00 56.00" ] || fail "the payrolls' invoices are not one each, with the amount of their lines: $invoices"

# ------------------------------------------------------------------ the calculation job's result
# The job run again over a paid payroll finds each check in history: it names each with an info
# line, pays nothing twice and succeeds. An employee number that no employee has fails the job,
# naming it.
job() { "$build/bin/vosk-job" --plain "$@" 2>&1; }
emps_of() {
  awk -v c="$1" 'index($0, "== paying " c ":") == 1 { f = 1 } f && /^employees: / { print substr($0, 12); exit }' "$second"
}
paid=$(sql "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO'")
if ! out=$(job VoskProcPayroll.PaycheckCalc co=DEMO CalendarId=DEMO-B-2024-03 "emps=$(emps_of DEMO-B-2024-03)"); then
  fail "the calculation run again over a paid payroll failed: $out"
fi
[ "$(grep -c 'is paid already: skipped' <<<"$out")" = 3 ] || fail "the calculation run again does not name the 3 paid checks: $out"
[ "$(sql "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO'")" = "$paid" ] || fail "the calculation run again paid checks twice"
if out=$(job VoskProcPayroll.PaycheckCalc co=DEMO CalendarId=DEMO-B-2024-03 emps=9999); then
  fail "a calculation of an employee number no employee has succeeded: $out"
else
  grep -q "Company DEMO has no employee '9999'" <<<"$out" || fail "no line names the unknown employee: $out"
fi

# ------------------------------------------------------------------ delete and pay again
# Both bi-weekly payrolls deleted, the later first, then paid again in order: each register is the
# first one, byte for byte. The deletion puts back what the checks moved (the garnishment's 150.00
# paid towards its goal, the payee's prenote, the check numbers), so paying again takes 100.00 and
# 50.00 again and prenotes the payee's account with the first payroll again.
declare -A process
for calendar in DEMO-B-2024-03 DEMO-B-2024-02; do
  process[$calendar]=$(sql "SELECT process FROM CCalendar WHERE calendarId = '$calendar'")
  out=$(job VoskProcPayroll.DeleteProcess co=DEMO "CalendarId=$calendar") || fail "deleting $calendar failed: $out"
done
goal=$(sql "SELECT CAST(SUM(paidTowardsGoal) AS varchar) FROM EDed WHERE co = 'DEMO' AND dcode = 'GARN'")
[ "$goal" = 0 ] || fail "after both payrolls are deleted the garnishment has $goal paid towards its goal, not 0"
# The calculation and the numbering each run as two jobs at once: the second calculation waits
# for the first and finds the checks paid, the second numbering finds them numbered.
twice() {
  local a b
  a=$(mktemp)
  b=$(mktemp)
  job "$@" >"$a" &
  local first=$!
  job "$@" >"$b"
  local second_status=$?
  wait "$first" || fail "one of two jobs $1 at once failed: $(cat "$a")"
  [ "$second_status" = 0 ] || fail "one of two jobs $1 at once failed: $(cat "$b")"
  rm -f "$a" "$b"
}
for calendar in DEMO-B-2024-02 DEMO-B-2024-03; do
  sql "UPDATE CCalendarDetail SET status = 'Closed' WHERE calendarId = '$calendar'
       UPDATE CCalendar SET status = 'Processing', process = ${process[$calendar]} WHERE calendarId = '$calendar'" >/dev/null
  twice VoskProcPayroll.PaycheckCalc co=DEMO "CalendarId=$calendar" "emps=$(emps_of "$calendar")"
  twice VoskProcPayroll.CalcAccruals co=DEMO "CalendarId=$calendar"
  twice VoskProcPayroll.AssignChkNbrs co=DEMO "CalendarId=$calendar"
  for step in GenBilling PayrollFinish; do
    out=$(job "VoskProcPayroll.$step" co=DEMO "CalendarId=$calendar") || fail "paying $calendar again: $step failed: $out"
  done
  again=$("$build/bin/vosk-script" "$src/examples/payroll.vbs" register "$calendar" 2>&1 |
          sed -n "/^Payroll register of DEMO, $calendar:/,/^  net /p")
  [ "$again" = "$(register "$second" "$calendar")" ] ||
    fail "the register of $calendar paid again differs: $(diff <(register "$second" "$calendar") <(echo "$again"))"
done
# The deletion took back what the payrolls' accruals moved and paying again accrued them once
# (the accrual step run twice at once): each balance is still what its history adds up to.
unexplained=$(sql "SELECT COUNT(*) FROM EAccr a WHERE a.co = 'DEMO' AND
    ABS(a.availableHours - (SELECT COALESCE(SUM(h.hours), 0) FROM EAccrHist h WHERE h.co = a.co AND h.id = a.ID
      AND h.bcode = a.bcode AND h.TransType <> '2R')) > 0.000001")
[ "$unexplained" = 0 ] || fail "after deleting and paying again, $unexplained accrual balances differ from their history"
used=$(sql "SELECT CAST(SUM(hours) AS varchar) FROM EAccrHist WHERE co = 'DEMO' AND bcode = 'VAC' AND TransType = '1U'")
[ "$used" = -8 ] || fail "the baker's vacation was drawn down by $used hours after paying again, not -8"

# A payroll that is not in the calendar stops the job with a message and exit code 1.
if out=$("$build/bin/vosk-script" "$src/examples/payroll.vbs" enter DEMO-B-1999-01 2>&1); then
  fail "entering pay for a calendar entry that does not exist succeeded"
else
  grep -q "payroll.vbs: company DEMO has no calendar entry DEMO-B-1999-01" <<<"$out" || fail "no clear message: $out"
fi

finish "the demo payroll"
