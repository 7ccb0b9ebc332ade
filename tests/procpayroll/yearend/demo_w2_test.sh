#!/usr/bin/env bash
# The demo's W-2s at the year's end: after scripts/demo.sh has paid the demo's three payrolls in a
# private home, the W-2 calculation of 2024 gives every employee who deferred into the 401(k) plan
# box 12 code D with the deferrals his paychecks took, California's disability insurance as the
# box 14 line "CASDI" with the tax his paychecks withheld, and California's income tax in the
# first state column "CA" with its wages, its tax and the company's state account number; then the
# year end's checks of demo_yearend_checks.sh on those payrolls (the federal boxes against the pay
# history, a second Original run, a correction and a reissue). With "pg" as the third argument the
# same runs on the PostgreSQL server VOSK_PG names (skipped, 77, without one).
# Usage: demo_w2_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" yearend_demo_w2 "${3:-}" vosk_demo_w2_test

source "$src/tests/procpayroll/yearend/demo_yearend_checks.sh"
run_demo "$home/demo.out"

sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')" \
  >/dev/null || fail "the tax-form process could not be added"
"$build/bin/vosk-job" VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 >"$home/calc.out" 2>&1 ||
  { cat "$home/calc.out" >&2; fail "the W-2 calculation failed"; }

# A block's value of an employee's W-2 ("key=value&..." with its escapes undone).
value() {  # value ID COLUMN KEY
  sql "SELECT $2 FROM CTaxForm WHERE co = 'DEMO' AND LTRIM(id) = '$1'" |
    tr '&' '\n' | awk -F= -v k="$3" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}
# The sum of an employee's paid lines of 2024 of a kind and code, as cents. A tax line keeps its
# subject wages in `taxable`, or in `rate` when the line came without them.
paid() {  # paid ID DET CODE EXPRESSION
  sql "SELECT CAST(ROUND(SUM($4) * 100, 0) AS int) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND LTRIM(h.id) = '$1' AND h.IsVoid = 0 AND d.det = '$2' AND d.detCode = '$3' AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31'"
}
cents() { awk -v v="$1" 'BEGIN { printf "%d", (v < 0 ? v * 100 - 0.5 : v * 100 + 0.5) }'; }

savers=$(sql "SELECT DISTINCT LTRIM(h.id) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND d.det = 'D' AND d.detCode = '401K' AND d.amount <> 0")
[ -n "$savers" ] || fail "no demo employee deferred into the 401(k) plan"
for id in $savers; do
  expect "employee $id: box 12 D" "$(cents "$(value "$id" federalData Box12D)")" "$(paid "$id" D 401K d.amount)"
  expect "employee $id: the retirement plan box" "$(value "$id" federalData PensionPlan)" 1
done

taxed=$(sql "SELECT DISTINCT LTRIM(h.id) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND d.det = 'T' AND d.detCode = 'CASIT' AND d.amount <> 0")
[ -n "$taxed" ] || fail "no demo employee paid California's income tax"
for id in $taxed; do
  expect "employee $id: the first state" "$(value "$id" stateData State1)" CA
  expect "employee $id: CA wages" "$(cents "$(value "$id" stateData CAWages)")" "$(paid "$id" T CASIT "ISNULL(d.taxable, d.rate)")"
  expect "employee $id: CA tax" "$(cents "$(value "$id" stateData CAWithheld)")" "$(paid "$id" T CASIT d.amount)"
  expect "employee $id: CA account" "$(value "$id" stateData CAEIN)" 987-6543-2
  sdi=$(paid "$id" T CASDI d.amount)
  if [ "${sdi:-0}" != 0 ]; then
    expect "employee $id: box 14 CASDI" "$(cents "$(value "$id" box14Data CASDI)")" "$sdi"
    expect "employee $id: box 14 lists CASDI" "$(value "$id" box14Data code1)" CASDI
  fi
done

demo_yearend_checks

finish "the demo's W-2s at the year's end"
