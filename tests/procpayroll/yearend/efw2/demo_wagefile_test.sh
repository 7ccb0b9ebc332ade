#!/usr/bin/env bash
# The demo's federal wage file says what its W-2s say: on the demo company, two more employees
# are hired through the employee creator and paid one bi-weekly payroll through the payroll steps
# (demo_wagefile_pay.vbs, then PaycheckCalc, AssignChkNbrs and PayrollFinish): a salaried pastry
# chef of Pennsylvania, named with letters with marks, saving into the Roth 401(k) with the
# employer's cost of his health coverage (box 12 DD), and a waiter, named so too, with reported
# and allocated tips. Then the W-2 calculation and the wage-file step run, and
#   - every RW and RO field of a W-2 box is that employee's box on his W-2 record (RO's
#     uncollected tax on tips boxes 12 A and B together), RT and RU the sums over the block, the
#     retirement plan indicator the W-2's box 13;
#   - the names are written with their plain letters (JURGEN ZOE MULLER, SOREN OSTERGAARD);
#   - the chef's W-2 has Pennsylvania's state line with his paychecks' state tax;
#   - the run gives no warning and the file passes vosk-efw2check.
# With "pg" as the third argument the same runs on the PostgreSQL server VOSK_PG names (skipped,
# 77, without one).
# Usage: demo_wagefile_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" efw2_demo_wagefile "${3:-}" vosk_demo_wagefile_test

load_demo "$home/load.out"
"$build/bin/vosk-sql" "$src/db/demo/year-end.sql" >/dev/null || setup_failed "the year end's set-up could not be loaded"
# The company's codes of the two: Pennsylvania's income tax as the company's state tax, the
# employer's cost of health coverage and the allocated tips as memo earnings no tax takes, and the
# workers' compensation rates of California's codes in Pennsylvania too.
blocked="FIT,SS,SSER,MED,MEDER,FUTA,CASIT,CASUI,CAETT,CASDI,PASIT"
sql "INSERT INTO CTax (co, tcode, startDate, description, priority, stateTax, taxId)
       VALUES ('DEMO', 'PASIT', '2015-04-01', 'Pennsylvania income tax', 51, 1, '8765-4321')
     INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, w2Box, hoursWorked, blockedTaxes)
       VALUES ('DEMO', 'HLTH', 'Employer health coverage', 'FLAT', 'E', 'MemoHealth', '12DD', 0, '$blocked')
     INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, hoursWorked, blockedTaxes)
       VALUES ('DEMO', 'TIPA', 'Allocated tips', 'FLAT', 'E', 'MemoTipAlloc', 0, '$blocked')
     INSERT INTO CWorkCompRate (co, wcc, state, startDate, endDate, rate, expRate)
       SELECT co, wcc, 'PA', startDate, endDate, rate, expRate FROM CWorkCompRate WHERE co = 'DEMO' AND state = 'CA'" >/dev/null ||
  setup_failed "the company's codes could not be added"

"$build/bin/vosk-script" "$src/tests/procpayroll/yearend/efw2/demo_wagefile_pay.vbs" DEMO-B-2024-02 >"$home/pay.out" 2>&1 ||
  setup_failed "the pay could not be entered" "$home/pay.out"
employees=$(sed -n 's/^employees: //p' "$home/pay.out")
for step in PaycheckCalc AssignChkNbrs PayrollFinish; do
  args=(co=DEMO CalendarId=DEMO-B-2024-02)
  [ "$step" = PaycheckCalc ] && args+=("emps=$employees")
  "$build/bin/vosk-job" --plain "VoskProcPayroll.$step" "${args[@]}" >>"$home/steps.out" 2>&1 ||
    setup_failed "the step $step failed" "$home/steps.out"
done
checks=$(sql "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO' AND calendarId = 'DEMO-B-2024-02' AND IsVoid = 0")
[ "$checks" = 2 ] || setup_failed "the payroll paid $checks checks, not 2" "$home/steps.out"

"$build/bin/vosk-job" --plain VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 >"$home/calc.out" 2>&1 ||
  setup_failed "the W-2 calculation failed" "$home/calc.out"
mkdir -p "$home/w2"
"$build/bin/vosk-job" --plain VoskProcPayroll.MMRef co=DEMO "MMRefFileLocation=$home/w2/" MMRefYearEnd=12/31/2024 \
  MMRefMaxSize=1000000 MMRefPreparer=BUREAU "MMRefCompanies=|DEMO|" MMRefPrinter=PLAIN >"$home/mmref.out" 2>&1 ||
  setup_failed "the wage-file step failed" "$home/mmref.out"
file=$home/w2/W2REPORT.1
[ -s "$file" ] || setup_failed "no wage file" "$home/mmref.out"
grep -E '^[^ ]+ [^ ]+ +warning ' "$home/mmref.out" && fail "the wage-file step warned"
"$build/bin/vosk-efw2check" "$file" >"$out" 2>&1 || fail "vosk-efw2check refuses the wage file: $(cat "$out")"

# A key of the employee's W-2 record ("key=value&..." with its escapes undone); empty when absent.
value() {  # value ID COLUMN KEY
  sql "SELECT CAST($2 AS varchar(4000)) FROM CTaxForm WHERE co = 'DEMO' AND LTRIM(id) = '$1' AND taxForm = 'W2'" |
    tr '&' '\n' | awk -F= -v k="$3" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}
cents() { awk -v v="${1:-0}" 'BEGIN { printf "%d", (v < 0 ? v * 100 - 0.5 : v * 100 + 0.5) }'; }
# A record's field as a number (leading zeros dropped).
field() { awk -v s="$2" -v w="$3" '{ printf "%d", substr($0, s, w) + 0 }' <<<"$1"; }

tr -d '\r' <"$file" >"$home/records.txt"
# RW and RO fields of W-2 boxes: record, start, the boxes the field adds up; the RT or RU start of
# its total.
fields="W 188 FedWages 10
W 199 FedWithheld 25
W 210 SSWages 40
W 221 SSWithheld 55
W 232 MedWages 70
W 243 MedWithheld 85
W 254 SSTips 100
W 276 DependentCare 130
W 287 Box12D 145
W 298 Box12E 160
W 320 Box12G 190
W 364 Box12W 250
W 408 Box12C 310
W 441 Box12AA 370
W 452 Box12BB 385
W 463 Box12DD 295
W 474 Box12FF 400
O 12 AllocatedTips 10
O 23 Box12A+Box12B 25
O 111 Box12EE 145
O 144 Box12II 190"
declare -A total
seen=0
while IFS= read -r rw; do
  ssn=${rw:2:9}
  id=$(sql "SELECT LTRIM(id) FROM EInfo WHERE co = 'DEMO' AND REPLACE(ssn, '-', '') = '$ssn'")
  [ -n "$id" ] || { fail "no employee of SSN $ssn"; continue; }
  seen=$((seen + 1))
  ro=$(grep -A1 -F "$rw" "$home/records.txt" | sed -n '2p')
  [ "${ro:0:2}" = RO ] || ro=""
  while read -r kind start keys at; do
    box=0
    for key in ${keys//+/ }; do box=$((box + $(cents "$(value "$id" federalData "$key")"))); done
    if [ "$kind" = W ]; then got=$(field "$rw" "$start" 11); else got=$( [ -n "$ro" ] && field "$ro" "$start" 11 || echo 0); fi
    expect "employee $id: R$kind $start ($keys)" "$got" "$box"
    total[$kind$at]=$((${total[$kind$at]:-0} + box))
  done <<<"$fields"
  plan=$(value "$id" federalData PensionPlan)
  expect "employee $id: the retirement plan indicator" "${rw:487:1}" "${plan:-0}"
done < <(grep '^RW' "$home/records.txt")
expect "wage records" "$seen" 2
rt=$(grep -m1 '^RT' "$home/records.txt")
ru=$(grep -m1 '^RU' "$home/records.txt")
while read -r kind start keys at; do
  record=$rt
  [ "$kind" = O ] && record=$ru
  expect "R${kind/W/T}${kind/O/U} $at ($keys)" "$(field "$record" "$at" 15)" "${total[$kind$at]:-0}"
done <<<"$fields"

# The figures the issue states, from the two paychecks: the chef's Roth deferral and health
# coverage, the waiter's tips; his 400.00 of tips are box 7, his 120.00 of allocated tips box 8.
chef=$(sql "SELECT LTRIM(id) FROM EInfo WHERE co = 'DEMO' AND ssn = '652-11-2233'")
waiter=$(sql "SELECT LTRIM(id) FROM EInfo WHERE co = 'DEMO' AND ssn = '652-44-5566'")
expect "the chef's Roth 401(k) (5% of 2,000.00)" "$(value "$chef" federalData Box12AA)" 100.00
expect "the chef's health coverage" "$(value "$chef" federalData Box12DD)" 276.92
expect "the chef's retirement plan box" "$(value "$chef" federalData PensionPlan)" 1
expect "the chef's state" "$(value "$chef" stateData State1)" PA
expect "the chef's Pennsylvania wages" "$(value "$chef" stateData PAWages)" 2000.00
expect "the chef's Pennsylvania tax (3.07%)" "$(value "$chef" stateData PAWithheld)" 61.40
expect "the waiter's tips" "$(value "$waiter" federalData SSTips)" 400.00
expect "the waiter's allocated tips" "$(value "$waiter" federalData AllocatedTips)" 120.00
chefRw=$(grep '^RW652112233' "$home/records.txt")
waiterRw=$(grep '^RW652445566' "$home/records.txt")
expect "the chef's names" "${chefRw:11:50}" "JURGEN ZOE                    MULLER              "
expect "the waiter's names" "${waiterRw:11:50}" "SOREN                         OSTERGAARD          "

finish "the demo's wage file against its W-2s"
