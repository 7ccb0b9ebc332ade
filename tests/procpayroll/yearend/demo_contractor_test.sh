#!/usr/bin/env bash
# The demo's 1099 contractor at the year's end: after scripts/demo.sh has paid the demo's three
# payrolls in a private home, the company gets a 1099-NEC set-up (box 1 from the REG earnings) and
# the 1099 calculation of 2024 gives Tobias Brandt one 1099-NEC record, with the company's EIN as
# the payer's, whose box 1 is his paid wages: 40 hours (DEMO-B-2024-02) and 24 hours
# (DEMO-B-2024-03) at 55.00 = 64 x 55.00 = 3,520.00. The calculation run again leaves one record
# with the same figures. With "pg" as the third argument the same runs on the PostgreSQL server
# VOSK_PG names (skipped, 77, without one).
# Usage: demo_contractor_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" yearend_demo_contractor "${3:-}" vosk_contractor_test

run_demo "$home/demo.out"

# The demo hires him with the form "1099NEC", the year-end forms' name of the 1099-NEC.
[ "$(sql "SELECT taxForm FROM EInfo WHERE co = 'DEMO' AND LTRIM(ID) = '1009'")" = 1099NEC ] ||
  fail "the demo's contractor does not file a 1099-NEC"
sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey) VALUES ('1099NEC', 'NonemployeeComp', '2020-01-01', '2100-12-31', 'Box1')
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId) VALUES ('DEMO', '1099NEC', '2024-01-01', '2100-12-31', 'DEMO-NEC')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('DEMO', 'DEMO-NEC', 1, 'NonemployeeComp', 'EREG')" >/dev/null ||
  fail "the 1099 set-up could not be added"

for pass in 1 2; do
  "$build/bin/vosk-job" VoskProcPayroll.Calc1099 co=DEMO taxFormProcessId=YE2024 >"$home/calc$pass.out" 2>&1 ||
    { cat "$home/calc$pass.out" >&2; fail "run $pass: the 1099 calculation failed"; }
  count=$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO'")
  [ "$count" = 1 ] || fail "run $pass: $count tax-form records, expected 1"
  form=$(sql "SELECT LTRIM(id) + ' ' + taxForm + ' ' + runType FROM CTaxForm WHERE co = 'DEMO'")
  [ "$form" = "1009 1099NEC Original" ] || fail "run $pass: the record is '$form'"
  data=$(sql "SELECT formData FROM CTaxForm WHERE co = 'DEMO'")
  grep -q '\(^\|&\)Box1=3520.00\(&\|$\)' <<<"$data" || fail "run $pass: box 1 is not 3520.00: $data"
  paid=$(sql "SELECT SUM(d.amount) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND LTRIM(h.id) = '1009' AND d.det = 'E'")
  awk -v paid="$paid" 'BEGIN { exit !(paid == 3520) }' || fail "run $pass: the history pays him $paid"
  employee=$(sql "SELECT employeeData FROM CTaxForm WHERE co = 'DEMO'")
  grep -q 'lastname=Brandt' <<<"$employee" || fail "run $pass: the employee block is $employee"
  # The demo's federal withholding tax has no account number: the payer is the company's EIN.
  company=$(sql "SELECT companyData FROM CTaxForm WHERE co = 'DEMO'")
  grep -q '\(^\|&\)co_ein=94-1234567\(&\|$\)' <<<"$company" || fail "run $pass: the payer's EIN is not the company's: $company"
done

finish "the demo's contractor at the year's end"
