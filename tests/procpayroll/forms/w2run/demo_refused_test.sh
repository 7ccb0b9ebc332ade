#!/usr/bin/env bash
# The demo's W-2s when one of them is refused: on a copy of the demo's year (fixture demo_year:
# every 2024 payroll of the bakery paid), once the W-2 calculation has stored the year, one
# employee's record is given a box 1 below zero, as a correction entered below what was paid
# leaves it. The employee copies are printed to the PDF the job names (as examples/year.sh prints
# them): the run finishes, the PDF is a file, and the refused W-2's error report stands beside it.
# The totals form counts the W-2s printed, and its California line and boxes 1 and 2 are the sums
# of the printed employees' records, to the cent; the W-3 sends the same forms: the same count and
# the same sums, and names the employee it leaves out. With "pg" as the third argument on the
# server's copy of the year (fixture demo_year_pg; skipped, 77, without a server).
# Usage: demo_refused_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" w2run_demo_refused "${3:-}"
use_demo_year "${3:-}"
for tool in pdftotext qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')" \
  >/dev/null || fail "the tax-form process could not be added"
"$build/bin/vosk-job" VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 >"$home/calc.out" 2>&1 ||
  { cat "$home/calc.out" >&2; fail "the W-2 calculation failed"; }

# A block's value of a record ("key=value&..." with its escapes undone).
value() {  # value ID COLUMN KEY
  sql "SELECT $2 FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$1'" |
    tr '&' '\n' | awk -F= -v k="$3" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}
# The sum of a key over the records of the given employees, to the cent.
total() {  # total COLUMN KEY ID...
  local column=$1 key=$2 sum=0 id
  shift 2
  for id in "$@"; do sum=$(awk -v a="$sum" -v b="$(value "$id" "$column" "$key")" 'BEGIN { printf "%.2f", a + b }'); done
  echo "$sum"
}

ids=$(sql "SELECT LTRIM(id) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' ORDER BY id")
count=$(printf '%s\n' $ids | wc -l)
[ "$count" -ge 3 ] || fail "the demo has $count W-2 records, fewer than three"
refused=$(printf '%s\n' $ids | tail -1)
printed=$(printf '%s\n' $ids | grep -vx -- "$refused")
refused_ssn=$(value "$refused" employeeData ssn)

# The refused employee's box 1 below zero, the rest of his record as the calculation stored it.
federal=$(sql "SELECT federalData FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$refused'")
negative=$(printf '%s' "$federal" | sed 's/\(^\|&\)FedWages=\([0-9]\)/\1FedWages=-\2/')
[ "$negative" != "$federal" ] || fail "the refused employee's record has no box 1"
sql "UPDATE CTaxForm SET federalData = '${negative//\'/\'\'}' WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$refused'" \
  >/dev/null || fail "the refused employee's record could not be changed"

mkdir -p "$home/w2s" "$home/w3"
"$build/bin/vosk-job" VoskProcPayroll.PrintW2 co=DEMO taxFormProcessId=YE2024 Stock=W2-4UP YearEndDate=12/31/2024 \
  PDF=1 "PDFPath=$home/w2s/employee.pdf" copytype=1 >"$home/print.out" 2>&1 ||
  { cat "$home/print.out" >&2; fail "the W-2 print run failed"; }
[ -f "$home/w2s/employee.pdf" ] || fail "the PDF the job names is not a file"
qpdf --check "$home/w2s/employee.pdf" >/dev/null 2>&1 || fail "qpdf refuses the employee copies"
report="$home/w2s/DEMO-2024-W2Errors-EE.htm"
[ -f "$report" ] || fail "the error report is not beside the PDF"
grep -q "has a negative amount in box(es):  1 skipping employee!" "$home/print.out" ||
  fail "the run does not name the refused employee"

pdftotext -layout "$home/w2s/employee.pdf" "$home/ee.txt"
grep -q -- "$refused_ssn" "$home/ee.txt" && fail "the refused employee has a W-2"
n=$((count - 1))
grep -q "Total Number of W2's $n" "$home/ee.txt" || fail "the totals form does not count the $n W-2s printed"
grep -q "CA W2 count = $n" "$home/ee.txt" || fail "the totals form's California line does not count the $n W-2s printed"
for sum in "$(total federalData FedWages $printed)" "$(total federalData FedWithheld $printed)" \
    "$(total stateData CAWages $printed)" "$(total stateData CAWithheld $printed)"; do
  grep -q -- "$sum" "$home/ee.txt" || fail "the totals form does not show $sum, the printed W-2s' sum"
done

# The W-3: the same forms.
"$build/bin/vosk-job" VoskProcPayroll.TaxFormW3 co=DEMO taxFormProcessId=YE2024 YearEndDate=12/31/2024 W3Preparer=BUREAU \
  W3Stock=W2-4UP PDF=1 ClientCopy=1 "PDFPath=$home/w3" ClientFormTimeStamp=20250115090000 >"$home/w3.out" 2>&1 ||
  { cat "$home/w3.out" >&2; fail "the W-3 failed"; }
grep -q "Form W3 includes $n W2 Forms." "$home/w3.out" || fail "the W-3 does not send the $n W-2s printed"
grep -Eq "Employee ID: +$refused has a negative amount" "$home/w3.out" || fail "the W-3 does not name the refused employee"
w3=$(ls -t "$home"/tmp/W3-DEMO-*.pdf 2>/dev/null | head -1)
[ -n "$w3" ] || fail "the W-3's PDF is not in the temporary folder"
pdftotext -layout "$w3" "$home/w3.txt"
for sum in "$(total federalData FedWages $printed)" "$(total federalData FedWithheld $printed)" \
    "$(total stateData CAWages $printed)"; do
  grep -q -- "$sum" "$home/w3.txt" || fail "the W-3 does not show $sum, the printed W-2s' sum"
done

finish "the demo's W-2s with one refused"
