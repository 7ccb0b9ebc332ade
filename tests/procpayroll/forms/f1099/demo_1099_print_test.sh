#!/usr/bin/env bash
# The demo's 1099-NEC printed: on a copy of the demo's year (the fixture demo_year: every 2024 payroll
# of the bakery paid), once the company has a 1099-NEC set-up (box 1 from the REG earnings) and the
# 1099 calculation has stored 2024, an employee-copy run of DEMO makes one PDF named
# 1099NEC24_DEMO_EE_<time stamp>.PDF. qpdf accepts it; pdftotext finds the contractor's box 1 (his
# paid wages in the year's history, to the cent) inside the box 1 cell of the drawn tall face, his TIN, name and address,
# and the payer's name and EIN as his record's company block has them; his record is stamped and
# the W-2 employees have no 1099. Page 1 is kept as a picture in the home's results folder. With
# "pg" as the third argument on the server's copy of the year (fixture demo_year_pg; skipped, 77,
# without a server).
# Usage: demo_1099_print_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" f1099_demo_print "${3:-}"
use_demo_year "${3:-}"

sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey, fieldCode, dataType) VALUES ('1099NEC', 'NonemployeeComp', '2020-01-01', '2100-12-31', 'Box1', '1', 'Money')
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties) VALUES ('DEMO', '1099NEC', '2024-01-01', '2100-12-31', 'DEMO-NEC', 'contactName=Payroll Office&contactPhone=510-555-0100')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('DEMO', 'DEMO-NEC', 1, 'NonemployeeComp', 'EREG')" >/dev/null ||
  fail "the 1099 set-up could not be added"
"$build/bin/vosk-job" VoskProcPayroll.Calc1099 co=DEMO taxFormProcessId=YE2024 >"$home/calc.out" 2>&1 ||
  { cat "$home/calc.out" >&2; fail "the 1099 calculation failed"; }

mkdir -p "$home/f1099" "$home/results"
"$build/bin/vosk-job" VoskProcPayroll.Print1099 co=DEMO formCode=1099NEC taxFormProcessId=YE2024 Stock=1099-BLANK \
  YearEndDate=12/31/2024 PDF=1 "PDFPath=$home/f1099" copytype=1 >"$home/print.out" 2>&1 ||
  { cat "$home/print.out" >&2; fail "the 1099 print run failed"; }
pdfs=$(ls "$home/f1099")
[ "$(grep -c . <<<"$pdfs")" = 1 ] || fail "the run made these files: $pdfs"
grep -qE '^1099NEC24_DEMO_EE_[0-9]{14}\.PDF$' <<<"$pdfs" || fail "the PDF is named $pdfs"
pdf="$home/f1099/$(head -1 <<<"$pdfs")"
qpdf --check "$pdf" >/dev/null 2>&1 || fail "qpdf refuses the 1099-NEC copies"

value() {  # value COLUMN KEY: a block's value of the contractor's record
  sql "SELECT $1 FROM CTaxForm WHERE co = 'DEMO' AND taxForm = '1099NEC'" |
    tr '&' '\n' | awk -F= -v k="$2" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}
box1=$(awk -v v="$(value formData Box1)" 'BEGIN { printf "%.2f", v }')
paid=$(sql "SELECT SUM(d.amount) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND LTRIM(h.id) = '1009' AND d.det = 'E'")
expect "the contractor's box 1 (his paid wages)" "$box1" "$(awk -v v="$paid" 'BEGIN { printf "%.2f", v }')"

pdftotext -f 1 -l 1 -bbox "$pdf" "$home/page1.html"
# The box 1 cell of the tall face: x 2040 to 3730, y 710 to 960 from the form's corner, the first
# slot of the stock at (124, 90); in points, 72 an inch of 600 units.
inside=$(awk -v want="$box1" -F'"' '/<word / {
    w = $0; sub(/.*">/, "", w); sub(/<\/word>.*/, "", w)
    if (w == want && $2 >= (124 + 2040) * 0.12 && $6 <= (124 + 3730) * 0.12 + 1 && $4 >= (90 + 710) * 0.12 && $8 <= (90 + 960) * 0.12 + 1) n++
  } END { print n + 0 }' "$home/page1.html")
[ "$inside" -ge 1 ] || fail "box 1 ($box1) is not inside the box 1 cell of page 1"
pdftotext -layout "$pdf" "$home/all.txt"
for want in "$(value employeeData ssn)" "$(value employeeData lastname)" "$(value employeeData address1)" \
  "$(value companyData co_name)" "$(value companyData co_ein)" "Nonemployee Compensation" \
  "For questions contact: Payroll Office at 510-555-0100"; do
  [ -n "$want" ] && ! grep -qF -- "$want" "$home/all.txt" && fail "\"$want\" is not on the copies"
done
expect "records not stamped" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = '1099NEC' AND printedDate IS NULL")" 0
for ssn in $(sql "SELECT ssn FROM EInfo WHERE co = 'DEMO' AND IsNull(taxForm, 'W2') = 'W2'"); do
  grep -qF -- "$ssn" "$home/all.txt" && fail "the W-2 employee $ssn has a 1099"
done

pdftoppm -f 1 -l 1 -r 100 -png "$pdf" "$home/results/1099nec-demo-employee-page" ||
  fail "page 1 could not be drawn as a picture"

finish "the demo's 1099-NEC printed"
