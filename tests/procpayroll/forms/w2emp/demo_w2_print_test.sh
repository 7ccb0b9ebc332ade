#!/usr/bin/env bash
# The demo's W-2s printed: on a copy of the demo's year (the fixture demo_year: every 2024 payroll
# of the bakery paid), once the W-2 calculation has stored the year, an employee-copy run and an employer-copy run
# of DEMO each make one four-up PDF. qpdf accepts both; the employee copies give every W-2 employee
# one sheet of his own on which his social security number, boxes 1 to 6, box 12 D and his
# California state line stand as his stored record has them, to the cent, beside the employer's
# name of the record; the contractor has no form; every printed record is stamped; the employer
# copies' totals form shows the sums of boxes 1 to 6. Page 1 is kept as a picture in the home's
# results folder. With "pg" as the third argument on the server's copy of the year (fixture
# demo_year_pg; skipped, 77, without a server).
# Usage: demo_w2_print_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" w2emp_demo_print "${3:-}"
use_demo_year "${3:-}"

sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')" \
  >/dev/null || fail "the tax-form process could not be added"
"$build/bin/vosk-job" VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 >"$home/calc.out" 2>&1 ||
  { cat "$home/calc.out" >&2; fail "the W-2 calculation failed"; }

mkdir -p "$home/w2s" "$home/results"
print() {  # print COPYTYPE PDF
  "$build/bin/vosk-job" VoskProcPayroll.PrintW2 co=DEMO taxFormProcessId=YE2024 Stock=W2-4UP \
    YearEndDate=12/31/2024 PDF=1 "PDFPath=$2" "copytype=$1" >"$home/print$1.out" 2>&1 ||
    { cat "$home/print$1.out" >&2; fail "the W-2 print run of copy type $1 failed"; }
}
print 1 "$home/w2s/employee.pdf"
print 2 "$home/w2s/employer.pdf"
for pdf in employee employer; do
  qpdf --check "$home/w2s/$pdf.pdf" >/dev/null 2>&1 || fail "qpdf refuses the $pdf copies"
done

# A block's value of a record ("key=value&..." with its escapes undone).
value() {  # value ID COLUMN KEY
  sql "SELECT $2 FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$1'" |
    tr '&' '\n' | awk -F= -v k="$3" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}
money() { [ -n "$1" ] && awk -v v="$1" 'BEGIN { printf "%.2f", v }'; }

ids=$(sql "SELECT LTRIM(id) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' ORDER BY id")
[ -n "$ids" ] || fail "the demo has no W-2 records"
count=$(printf '%s\n' $ids | wc -l)
pages=$(pdfinfo "$home/w2s/employee.pdf" | awk '/^Pages:/ { print $2 }')
# One sheet an employee, then the company totals' sheet.
expect "the employee copies' pages" "$pages" "$((count + 1))"

declare -A page_of
for ((p = 1; p < pages; ++p)); do
  pdftotext -f "$p" -l "$p" -layout "$home/w2s/employee.pdf" "$home/page.txt"
  ssn=$(grep -oE '[0-9]{3}-[0-9]{2}-[0-9]{4}' "$home/page.txt" | head -1)
  page_of[$ssn]=$p
done

for id in $ids; do
  ssn=$(value "$id" employeeData ssn)
  p=${page_of[$ssn]:-}
  [ -n "$p" ] || { fail "employee $id ($ssn) has no sheet of his own"; continue; }
  pdftotext -f "$p" -l "$p" -layout "$home/w2s/employee.pdf" "$home/page.txt"
  copies=$(grep -o -- "$ssn" "$home/page.txt" | wc -l)
  expect "employee $id: copies B, C, 2 and the extra copy" "$copies" 4
  for key in FedWages FedWithheld SSWages SSWithheld MedWages MedWithheld Box12D; do
    amount=$(money "$(value "$id" federalData $key)")
    [ -z "$amount" ] || [ "$amount" = 0.00 ] && continue
    grep -q -- "$amount" "$home/page.txt" || fail "employee $id: $key $amount is not on his sheet"
  done
  for key in CAWages CAWithheld; do
    amount=$(money "$(value "$id" stateData $key)")
    [ -n "$amount" ] && ! grep -q -- "$amount" "$home/page.txt" && fail "employee $id: $key $amount is not on his sheet"
  done
  [ "$(value "$id" stateData State1)" = CA ] && ! grep -q "CA  " "$home/page.txt" &&
    fail "employee $id: his California state line is not on his sheet"
  name=$(value "$id" companyData co_name)
  grep -q -- "$name" "$home/page.txt" || fail "employee $id: the employer $name is not on his sheet"
done

contractors=$(sql "SELECT ssn FROM EInfo WHERE co = 'DEMO' AND taxForm LIKE '1099%'")
pdftotext "$home/w2s/employee.pdf" "$home/all.txt"
for ssn in $contractors; do
  grep -q -- "$ssn" "$home/all.txt" && fail "the contractor $ssn has a W-2"
done
expect "records not stamped" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND printedDate IS NULL")" 0

# The employer copies' totals form: boxes 1 to 6 summed over the records.
pdftotext -layout "$home/w2s/employer.pdf" "$home/er.txt"
for key in FedWages FedWithheld SSWages SSWithheld MedWages MedWithheld; do
  total=0
  for id in $ids; do total=$(awk -v a="$total" -v b="$(value "$id" federalData $key)" 'BEGIN { printf "%.2f", a + b }'); done
  grep -q -- "$total" "$home/er.txt" || fail "the employer copies' totals: $key $total is not shown"
done

pdftoppm -f 1 -l 1 -r 100 -png "$home/w2s/employee.pdf" "$home/results/w2-demo-employee-page" ||
  fail "page 1 could not be drawn as a picture"

finish "the demo's W-2s printed"
