#!/usr/bin/env bash
# The demo company's year as `scripts/demo.sh year` ends it: on a copy of the paid year (the
# fixture demo_year; with "pg" the server's, demo_year_pg, skipped, 77, without a server),
# examples/year.sh files each quarter's California wage file and the year end, and prints the
# summary. Each figure is checked against the year's pay history, summed by queries of its own:
#   - each employee's W-2 boxes 1, 3 and 5 are his taxable wages of 2024 for income tax, social
#     security and Medicare, boxes 2, 4 and 6 the tax withheld, boxes 16 and 17 California's;
#     no W-2 has box 12 A or B (the demo pays no tips); the W-3's boxes are the sums of the W-2s,
#     its box 12a the year's 401(k) deferrals; the contractor's 1099-NEC box 1 is his paid pay,
#     and the 1096 counts his one form and totals it;
#   - each quarter's wage file totals (employees, UI wages, income tax wages and tax) are the
#     quarter's history, with one wage line an employee;
#   - every PDF passes `qpdf --check`, and the text in each box's cell (pdftotext -bbox) is the
#     stored amount: every copy of every employee's W-2, the totals form, the W-3, the 1099-NEC
#     and the 1096; the EFW2 file passes vosk-efw2check;
#   - each month's new hires are in that month's file of W-4 records, read back by the record's
#     own reader (newhire_w4check), the contractor absent;
#   - the summary prints the same figures, and says where each file is;
#   - a second run prints the same and makes the same files.
# With "pg" the year on the server also prints what the SQLite year filed the same way prints
# (the fixture demo_year_reference) and makes the same files, byte for byte. The year's NACHA
# files are checked by year_ach_test.sh on the same fixture.
# Usage: year_end_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_end "$backend"
use_demo_year $backend
scratch bbox

first=$home/first.out
bash "$src/examples/year.sh" >"$first" 2>"$home/first.err" || setup_failed "the year's filings failed" "$home/first.err"
files=$home/output/DEMO/2024

# ------------------------------------------------------------------------ the stored figures

# A key of a block of the company's Original record of a form for an employee.
value() {  # value FORM ID COLUMN KEY
  sql "SELECT CAST($3 AS varchar(4000)) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = '$1' AND LTRIM(id) = '$2' AND runType = 'Original'" |
    tr '&' '\n' | awk -F= -v k="$4" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}
money() { awk -v v="${1:-0}" 'BEGIN { printf "%.2f", v }'; }
cents() { awk -v v="${1:-0}" 'BEGIN { printf "%d", (v < 0 ? v * 100 - 0.5 : v * 100 + 0.5) }'; }
# The employee's paid lines of a kind and code in a span of check dates, summed as cents.
paid() {  # paid ID DET CODE EXPRESSION [FROM TO]
  local cents
  cents=$(sql "SELECT CAST(ROUND(ISNULL(SUM($4), 0) * 100, 0) AS int) FROM EPayHist h
    JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
    WHERE h.co = 'DEMO' AND LTRIM(h.id) LIKE '$1' AND h.IsVoid = 0 AND d.det = '$2' AND d.detCode = '$3'
      AND h.checkDate BETWEEN '${5:-2024-01-01}' AND '${6:-2024-12-31}'")
  echo "${cents:-0}"
}

employees=$(sql "SELECT DISTINCT LTRIM(h.id) FROM EPayHist h JOIN EInfo e ON e.co = h.co AND e.id = h.id
  WHERE h.co = 'DEMO' AND h.IsVoid = 0 AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31'
    AND ISNULL(e.taxForm, 'W2') = 'W2' ORDER BY 1")
contractor=$(sql "SELECT LTRIM(id) FROM EInfo WHERE co = 'DEMO' AND taxForm = '1099NEC'")
[ "$(grep -c . <<<"$employees")" = 3 ] || setup_failed "the year paid these W-2 employees: $employees"
[ -n "$contractor" ] || setup_failed "the demo has no 1099-NEC contractor"

# Each W-2 box of the record and the history it comes from: box, key, block, tax, history column.
boxes="1 FedWages federalData FIT ISNULL(d.taxable,d.rate)
2 FedWithheld federalData FIT d.amount
3 SSWages federalData SS ISNULL(d.taxable,d.rate)
4 SSWithheld federalData SS d.amount
5 MedWages federalData MED ISNULL(d.taxable,d.rate)
6 MedWithheld federalData MED d.amount
16 CAWages stateData CASIT ISNULL(d.taxable,d.rate)
17 CAWithheld stateData CASIT d.amount"
declare -A total
for id in $employees; do
  expect "employee $id: W-2 records" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$id'")" 1
  while read -r box key block tax column; do
    stored=$(value W2 "$id" "$block" "$key")
    expect "employee $id: W-2 box $box" "$(cents "$stored")" "$(paid "$id" T "$tax" "$column")"
    total[$box]=$((${total[$box]:-0} + $(cents "$stored")))
  done <<<"$boxes"
done
# Box 12 codes A and B are uncollected tax on tips: the demo pays no tips, so none of its W-2s has
# them, whatever cents a year of Medicare withheld check by check differs from the year's wages
# times the rate.
for id in $employees; do
  for key in SSTips Box12A Box12B; do
    expect "employee $id: W-2 $key (the demo pays no tips)" "$(cents "$(value W2 "$id" federalData "$key")")" 0
  done
done
# The W-3's box 12a is deferred compensation: the year's 401(k) deferrals, the demo's only ones.
deferrals=$(paid % D 401K d.amount)
box1099=$(value 1099NEC "$contractor" formData Box1)
expect "contractor $contractor: 1099-NEC box 1 (his paid pay)" "$(cents "$box1099")" \
  "$(sql "SELECT CAST(ROUND(SUM(d.amount) * 100, 0) AS int) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
          WHERE h.co = 'DEMO' AND LTRIM(h.id) = '$contractor' AND h.IsVoid = 0 AND d.det = 'E'
            AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31'")"
expect "contractor $contractor: W-2 records" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$contractor'")" 0

# ------------------------------------------------------------------------ the quarters' files
quarters="1 2024-01-01 2024-03-31
2 2024-04-01 2024-06-30
3 2024-07-01 2024-09-30
4 2024-10-01 2024-12-31"
while read -r q from to; do
  file=$files/quarterly/Q$q/CA.txt
  [ -f "$file" ] || { fail "2024Q$q: no wage file $file"; continue; }
  # The total record: employees (2-8), UI subject wages (27-40), income tax wages (199-212), tax (213-226).
  expect "2024Q$q: the wage file's totals" \
    "$(tr -d '\r' <"$file" | awk '/^T/ { printf "%d %d %d %d", substr($0, 2, 7), substr($0, 27, 14), substr($0, 199, 14), substr($0, 213, 14) }')" \
    "$(sql "SELECT COUNT(DISTINCT h.id) FROM EPayHist h WHERE h.co = 'DEMO' AND h.IsVoid = 0 AND h.gross <> 0
              AND h.checkDate BETWEEN '$from' AND '$to' AND h.id IN (SELECT id FROM EInfo WHERE co = 'DEMO' AND ISNULL(taxForm, 'W2') = 'W2')") $(paid % T CASUI d.hours "$from" "$to") $(paid % T CASIT d.rate "$from" "$to") $(paid % T CASIT d.amount "$from" "$to")"
  expect "2024Q$q: the wage file's employee lines" "$(tr -d '\r' <"$file" | grep -c '^S')" \
    "$(tr -d '\r' <"$file" | awk '/^T/ { print substr($0, 2, 7) + 0 }')"
  grep -qE "^  2024Q$q .* output/DEMO/2024/quarterly/Q$q/CA.txt\$" "$first" || fail "the summary does not say where the file of 2024Q$q is"
done <<<"$quarters"

# ------------------------------------------------------------------------ the files
pdfs="w2/DEMO-2024-W2-employee.pdf w2/DEMO-2024-W2-employer.pdf w3/DEMO2024CLW3_20250115090000.PDF
1099/DEMO-2024-1099NEC-recipient.pdf 1099/DEMO_1099NEC1096_2024.pdf efw2/W2REPORT.6559.pdf"
for pdf in $pdfs; do
  if [ ! -f "$files/$pdf" ]; then
    fail "no $pdf"
  else
    qpdf --check "$files/$pdf" >/dev/null 2>&1 || fail "qpdf refuses $pdf"
    grep -qF "output/DEMO/2024/$pdf" "$first" || fail "the summary does not say where $pdf is"
  fi
done
"$build/bin/vosk-efw2check" "$files/efw2/W2REPORT.1" >"$out" 2>&1 || fail "vosk-efw2check refuses the EFW2 file: $(cat "$out")"

# Whether a page has the word inside a cell: its left and right ends within X0..X1 and the foot
# of its box (the baseline and the descent) within Y0..Y1, in points from the page's top left.
in_cell() {  # in_cell PDF PAGE WORD X0 X1 Y0 Y1
  pdftotext -f "$2" -l "$2" -bbox "$1" "$bbox" 2>/dev/null || return 1
  awk -v want="$3" -v x0="$4" -v x1="$5" -v y0="$6" -v y1="$7" '/<word / {
      w = $0; sub(/.*">/, "", w); sub(/<\/word>.*/, "", w)
      match($0, /xMin="[-0-9.]+"/); xmin = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /xMax="[-0-9.]+"/); xmax = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /yMax="[-0-9.]+"/); ymax = substr($0, RSTART + 6, RLENGTH - 7) + 0
      if (w == want && xmin >= x0 && xmax <= x1 && ymax >= y0 && ymax <= y1) found = 1
    } END { exit found ? 0 : 1 }' "$bbox"
}
# A value's cell given in thousandths of an inch: the value starts at or after the place's X and
# ends within 80 points of it, its foot within 4 points of the place's baseline Y.
at_place() {  # at_place PDF PAGE WORD X Y
  in_cell "$1" "$2" "$3" "$(awk -v x="$4" 'BEGIN { print x * 0.072 - 1 }')" "$(awk -v x="$4" 'BEGIN { print x * 0.072 + 80 }')" \
    "$(awk -v y="$5" 'BEGIN { print y * 0.072 - 4 }')" "$(awk -v y="$5" 'BEGIN { print y * 0.072 + 4 }')"
}

# The four-up W-2 (thousandths of an inch): the forms' corners (0, 0), (4100, 0), (0, 5500),
# (4100, 5500); the values 0.1 inch right of the corner and 0.175 below it, then the SSN at
# (0, 365), boxes 1 to 6 at (1100, 250), (2400, 250), (1100, 500), (2400, 500), (1100, 750),
# (2400, 750), box 12's lines at (2600, 3000 + 250 n), the first state line's wages and tax at
# (1400, 3900) and (2700, 3900).
corners=("0 0" "4100 0" "0 5500" "4100 5500")
declare -A w2_place=([1]="1100 250" [2]="2400 250" [3]="1100 500" [4]="2400 500" [5]="1100 750" [6]="2400 750"
  [16]="1400 3900" [17]="2700 3900")
w2_at() {  # w2_at PDF PAGE SLOT WORD X Y: the word at a place of one form of the page
  local cx cy
  read -r cx cy <<<"${corners[$3]}"
  at_place "$1" "$2" "$4" $((cx + 100 + $5)) $((cy + 175 + $6))
}
# The form of the page an employee's SSN is on.
slot_of() {  # slot_of PDF PAGE SSN
  local s cx cy
  for s in 0 1 2 3; do
    read -r cx cy <<<"${corners[$s]}"
    at_place "$1" "$2" "$3" $((cx + 100)) $((cy + 175 + 365)) && { echo "$s"; return; }
  done
}
check_w2() {  # check_w2 WHAT PDF PAGE SLOT ID
  local box x y amount key n found
  for box in 1 2 3 4 5 6 16 17; do
    read -r x y <<<"${w2_place[$box]}"
    key=$(awk -v b="$box" '$1 == b { print $2 " " $3 }' <<<"$boxes")
    amount=$(money "$(value W2 "$5" "${key#* }" "${key% *}")")
    w2_at "$2" "$3" "$4" "$amount" "$x" "$y" || fail "$1: box $box ($amount) is not in its cell"
  done
  for key in $(sql "SELECT CAST(federalData AS varchar(4000)) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' AND LTRIM(id) = '$5'" |
      tr '&' '\n' | awk -F= '$1 ~ /^Box12[A-Z]+$/ && $2 + 0 != 0 { print $1 }'); do
    amount=$(money "$(value W2 "$5" federalData "$key")")
    found=
    for n in 0 1 2 3; do w2_at "$2" "$3" "$4" "$amount" 2600 $((3000 + 250 * n)) && found=1; done
    [ -n "$found" ] || fail "$1: box 12 ${key#Box12} ($amount) is not in its cells"
  done
}
employee_pdf=$files/w2/DEMO-2024-W2-employee.pdf
employer_pdf=$files/w2/DEMO-2024-W2-employer.pdf
pages=$(pdfinfo "$employee_pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
expect "the employee copies' pages (a sheet an employee, then the totals)" "$pages" 4
for id in $employees; do
  ssn=$(value W2 "$id" employeeData ssn)
  sheet=
  for ((p = 1; p < ${pages:-1}; ++p)); do
    [ "$(slot_of "$employee_pdf" "$p" "$ssn")" = 0 ] && sheet=$p
  done
  if [ -z "$sheet" ]; then
    fail "employee $id ($ssn) has no sheet of employee copies"
  else
    for s in 0 1 2 3; do
      w2_at "$employee_pdf" "$sheet" "$s" "$ssn" 0 365 || fail "employee $id: copy $((s + 1)) of his sheet is not his"
      check_w2 "employee $id, copy $((s + 1))" "$employee_pdf" "$sheet" "$s" "$id"
    done
  fi
  s=$(slot_of "$employer_pdf" 1 "$ssn")
  if [ -z "$s" ]; then
    fail "employee $id has no employer's copy"
  else
    check_w2 "employee $id, employer's copy" "$employer_pdf" 1 "$s" "$id"
  fi
done
for box in 1 2 3 4 5 6; do
  read -r x y <<<"${w2_place[$box]}"
  amount=$(awk -v c="${total[$box]}" 'BEGIN { printf "%.2f", c / 100 }')
  w2_at "$employee_pdf" "$pages" 0 "$amount" "$x" "$y" || fail "the W-2 totals form: box $box ($amount) is not in its cell"
done

# The W-3 (the client copy of 2014 on; thousandths of an inch, the values right-aligned from 0.05
# inch before the place): boxes 1 to 6 at (4150, 1590), (6250, 1590), (4150, 1915), (6250, 1915),
# (4150, 2250), (6250, 2250), box 16 at (600, 4275) and box 17 at (2400, 4275).
declare -A w3_place=([1]="4150 1590" [2]="6250 1590" [3]="4150 1915" [4]="6250 1915" [5]="4150 2250" [6]="6250 2250"
  [16]="600 4275" [17]="2400 4275")
for box in 1 2 3 4 5 6 16 17; do
  read -r x y <<<"${w3_place[$box]}"
  amount=$(awk -v c="${total[$box]}" 'BEGIN { printf "%.2f", c / 100 }')
  at_place "$files/w3/DEMO2024CLW3_20250115090000.PDF" 1 "$amount" $((x - 50)) "$y" ||
    fail "the W-3: box $box ($amount, the sum of the W-2s) is not in its cell"
done

# Box 12a, deferred compensation, at (6250, 3260): the deferrals of box 12 D and nothing else.
amount=$(awk -v c="$deferrals" 'BEGIN { printf "%.2f", c / 100 }')
at_place "$files/w3/DEMO2024CLW3_20250115090000.PDF" 1 "$amount" $((6250 - 50)) 3260 ||
  fail "the W-3: box 12a ($amount, the W-2s' 401(k) deferrals) is not in its cell"

# The 1099-NEC's box 1 cell of the tall face: x 2040 to 3730, y 710 to 960 in 1/600 inch from the
# form's corner, the first form of the stock at (124, 90).
amount=$(money "$box1099")
in_cell "$files/1099/DEMO-2024-1099NEC-recipient.pdf" 1 "$amount" "$(awk 'BEGIN { print (124 + 2040) * 0.12 }')" \
  "$(awk 'BEGIN { print (124 + 3730) * 0.12 }')" "$(awk 'BEGIN { print (90 + 710) * 0.12 }')" "$(awk 'BEGIN { print (90 + 960) * 0.12 + 1 }')" ||
  fail "the 1099-NEC: box 1 ($amount) is not in its cell"
# The 1096 (thousandths of an inch from the stock's first corner, at (208, 150)): box 3, the
# number of forms, at (3725, 3250); box 5, the total reported, at (6800, 3250).
at_place "$files/1099/DEMO_1099NEC1096_2024.pdf" 1 1 $((208 + 3725)) $((150 + 3250)) || fail "the 1096: box 3 (1 form) is not in its cell"
at_place "$files/1099/DEMO_1099NEC1096_2024.pdf" 1 "$amount" $((208 + 6800)) $((150 + 3250)) ||
  fail "the 1096: box 5 ($amount) is not in its cell"

# ------------------------------------------------------------------------ what it prints
summary_of() {  # summary_of ID: the employee's block of the W-2 summary
  awk -v id="$1" '/^  employee / { on = ($2 == id ":") } /^$/ { on = 0 } on' "$first"
}
# Box 12 of each W-2, by hand: only 1007 defers into the 401(k). 1008's and 1010's Medicare, withheld
# check by check, is 519.74 and 885.00 where 35,847.10 and 61,038.00 at 1.45% give 519.78 and 885.05;
# without tips that is no uncollected tax on tips, so no code B.
declare -A box12=([1007]="D 3675.00" [1008]="none" [1010]="none")
declare -A label=([1]="1 wages, tips, other compensation" [2]="2 federal income tax withheld" [3]="3 social security wages"
  [4]="4 social security tax withheld" [5]="5 Medicare wages and tips" [6]="6 Medicare tax withheld"
  [16]="16 state wages" [17]="17 state income tax")
for id in $employees; do
  block=$(summary_of "$id")
  while read -r box key column _; do
    amount=$(money "$(value W2 "$id" "$column" "$key")")
    grep -qE "${label[$box]} +$amount( |\$)" <<<"$block" || fail "the summary of employee $id: box $box is not $amount"
  done <<<"$boxes"
  expect "the summary of employee $id: box 12" "$(grep -E '^ +12 ' <<<"$block" | sed 's/^ *12 //')" "${box12[$id]}"
done
grep -qE "^  contractor $contractor: .* nonemployee compensation +$(money "$box1099")\$" "$first" ||
  fail "the summary does not print the contractor's box 1"
w3=$(awk '/^W-3 of DEMO/ { on = 1 } /^$/ { on = 0 } on' "$first")
for box in 1 2 3 4 5 6; do
  amount=$(awk -v c="${total[$box]}" 'BEGIN { printf "%.2f", c / 100 }')
  grep -qE "${label[$box]} +$amount( |\$)" <<<"$w3" || fail "the summary's W-3: box $box is not $amount"
done
expect "the payrolls' lines" "$(grep -cE '^DEMO-[BSX]-2024-[0-9]+ ' "$first")" 51
# The new hires: each month's file read by the W-4 record's own reader (newhire_w4check); the
# demo's three hires of January (not the contractor, paid on a 1099) in January's file, the other
# months without a file.
expect "the new hires reported" "$(awk '/^New hires of DEMO/ { on = 1; next } /^$/ { on = 0 } on' "$first" | grep -c '^  employee ')" 3
expect "the months' new-hire files" "$(cd "$files/newhire" && ls)" "DEMO-2024-01-newhires.txt"
expect "January's new hires" \
  "$("$build/bin/newhire_w4check" --fields employeeSsn,lastName,firstName,hireDate,employerFein "$files/newhire/DEMO-2024-01-newhires.txt" 2>&1)" \
  "618224471|HOLLOWAY|MARGARET|20240108|941234567
627451093|NGUYEN|LINH|20240108|941234567
641305582|ALVAREZ|ROSA|20240101|941234567"
expect "the months' lines" "$(grep -cE '^2024-[0-9]{2} +new hires ' "$first")" 12

# ------------------------------------------------------------------------ run again
# The files of a home's year, each with its digest (the steps' logs aside), the home's own place
# in them (the wage files' reports name the files) written as <home>.
digests() {  # digests HOME
  local file
  (cd "$1/output/DEMO/2024" && find . -type f ! -path './logs/*' | sort | while read -r file; do
    printf '%s  %s\n' "$(sed "s|$1/|<home>/|g" "$file" | sha256sum | cut -d' ' -f1)" "$file"
  done)
}
digests "$home" >"$home/first.sha"
bash "$src/examples/year.sh" >"$home/again.out" 2>"$home/again.err" || setup_failed "the second run failed" "$home/again.err"
diff "$first" "$home/again.out" >&2 || fail "a second run printed something else"
digests "$home" | diff "$home/first.sha" - >&2 || fail "a second run made other files"

# ------------------------------------------------------------------------ the same on both
if [ "$backend" = pg ]; then
  # The SQLite year filed the same way, in a home of its own (the fixture demo_year_reference,
  # year_undisturbed.sh).
  lite=$build/test-home/demo_year_reference
  [ -f "$lite/reference.out" ] || setup_failed "the SQLite year is not filed in $lite (the fixture demo_year_reference)"
  diff "$first" "$lite/reference.out" >&2 || fail "the year on PostgreSQL printed something else than on SQLite"
  digests "$lite" | diff "$home/first.sha" - >&2 || fail "the year on PostgreSQL made other files than on SQLite"
fi

finish "the demo's year: its quarters and year end"
