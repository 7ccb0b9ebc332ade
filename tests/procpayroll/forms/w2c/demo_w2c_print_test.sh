#!/usr/bin/env bash
# The demo's corrected and reissued W-2s printed: on a copy of the demo's year (the fixture
# demo_year: every 2024 payroll of the bakery paid), once the W-2 calculation has stored the year,
# - one employee's last name changes and the calculation's correction run stores his correction: a
#   corrections run prints one W-2c, a single page qpdf accepts, whose box g holds the name reported
#   before and box h the new last name, each at its place on the form (read back with
#   pdftotext -bbox), and stamps that correction alone;
# - another employee's address alone changes and the calculation's reissue run stores his reissued
#   statement: a reissue run prints his W-2, marked "REISSUED STATEMENT", with the new address, and
#   no other employee's form.
# With "pg" as the third argument on the server's copy of the year (fixture demo_year_pg; skipped,
# 77, without a server).
# Usage: demo_w2c_print_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" w2c_demo_print "${3:-}"
use_demo_year "${3:-}"

calc() {  # calc [PROPERTY=VALUE...]
  "$build/bin/vosk-job" VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 "$@" >"$home/calc.out" 2>&1 ||
    { cat "$home/calc.out" >&2; fail "the W-2 calculation $* failed"; finish "the demo's corrected W-2s"; exit 1; }
}
print() {  # print PDF [PROPERTY=VALUE...]
  local pdf=$1
  shift
  "$build/bin/vosk-job" VoskProcPayroll.PrintW2 co=DEMO taxFormProcessId=YE2024 Stock=W2-4UP \
    YearEndDate=12/31/2024 PDF=1 "PDFPath=$pdf" copytype=1 "$@" >"$home/print.out" 2>&1 ||
    { cat "$home/print.out" >&2; fail "the W-2 print run $* failed"; }
}
pages() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }

# Whether a word of page 1 stands on the line of a form field whose box starts at (X, Y) thousandths
# of an inch from the paper's corner, at most SPAN points right of its left edge. A Courier 10
# word's baseline stands its cell (805/1000 of the size) under the box's top, and pdftotext's top
# of the word Courier's ascent (629/1000) above the baseline: 1.76 points under the box's top.
word_at() {  # word_at PDF WORD X Y [SPAN]
  pdftotext -f 1 -l 1 -bbox "$1" "$home/bbox.html" || return 1
  awk -v word="$2" -v x="$(awk -v v="$3" 'BEGIN { print v * 0.072 }')" -v top="$(awk -v v="$4" 'BEGIN { print v * 0.072 + 1.76 }')" \
    -v span="${5:-100}" '
    /<word / {
      match($0, /xMin="[-0-9.]+"/); xmin = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /yMin="[-0-9.]+"/); ymin = substr($0, RSTART + 6, RLENGTH - 7) + 0
      text = $0; sub(/.*">/, "", text); sub(/<\/word>.*/, "", text)
      if (text == word && xmin > x - 1.5 && xmin < x + span && ymin > top - 1.5 && ymin < top + 1.5) found = 1
    }
    END { exit found ? 0 : 1 }' "$home/bbox.html"
}

sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')" \
  >/dev/null || fail "the tax-form process could not be added"
calc
employees=$(sql "SELECT LTRIM(id) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' ORDER BY id")
renamed=$(echo "$employees" | head -1)
moved=$(echo "$employees" | sed -n 2p)
[ -n "$moved" ] || fail "the demo has fewer than two W-2 records"
mkdir -p "$home/w2s"

# A new last name: one correction, printed as one W-2c.
first=$(sql "SELECT firstname FROM EInfo WHERE co = 'DEMO' AND LTRIM(id) = '$renamed'")
last=$(sql "SELECT lastname FROM EInfo WHERE co = 'DEMO' AND LTRIM(id) = '$renamed'")
sql "UPDATE EInfo SET lastname = 'Newname' WHERE co = 'DEMO' AND LTRIM(id) = '$renamed'" >/dev/null
calc runType=Correction
expect "the corrections stored" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND runType = 'Correction'")" 1
print "$home/w2s/corrected.pdf" PrintCorrections=1
pdf=$home/w2s/corrected.pdf
qpdf --check "$pdf" >/dev/null 2>&1 || fail "qpdf refuses the corrected W-2"
expect "the corrected W-2's pages" "$(pages "$pdf")" 1
# The form's origin (225, 150) with the text offsets (100, 150); a field's box starts 80 above its
# line: box g (the name reported before) at (5200, 2050), box h's last name at (6000, 2375).
word_at "$pdf" "$first" $((225 + 5200 + 100)) $((150 + 2050 + 150 - 80)) 10 ||
  fail "box g does not begin with the reported first name $first"
word_at "$pdf" "$last" $((225 + 5200 + 100)) $((150 + 2050 + 150 - 80)) 200 ||
  fail "box g does not show the reported last name $last"
word_at "$pdf" Newname $((225 + 6000 + 100)) $((150 + 2375 + 150 - 80)) 10 ||
  fail "box h does not show the new last name"
word_at "$pdf" X $((225 + 7300 + 100)) $((150 + 1220 + 150 - 80)) 10 || fail "box e is not marked"
expect "the stamped corrections" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND runType = 'Correction' AND printedDate IS NOT NULL")" 1
expect "other records stamped by the corrections run" \
  "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND runType <> 'Correction' AND printedDate IS NOT NULL")" 0

# A new address alone: a reissued statement, printed as his W-2 marked as reissued.
ssn=$(sql "SELECT ssn FROM EInfo WHERE co = 'DEMO' AND LTRIM(id) = '$moved'")
sql "UPDATE EInfo SET address1 = '77 New Street' WHERE co = 'DEMO' AND LTRIM(id) = '$moved'" >/dev/null
calc runType=Reissue
expect "the reissues stored" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND runType = 'Reissue'")" 1
print "$home/w2s/reissued.pdf" PrintReissueUpdates=1
pdf=$home/w2s/reissued.pdf
qpdf --check "$pdf" >/dev/null 2>&1 || fail "qpdf refuses the reissued W-2"
pdftotext -layout "$pdf" "$home/reissued.txt"
grep -q "REISSUED STATEMENT" "$home/reissued.txt" || fail "the reissued W-2 is not marked as reissued"
grep -q "77 New Street" "$home/reissued.txt" || fail "the reissued W-2 does not show the new address"
grep -q -- "$ssn" "$home/reissued.txt" || fail "the reissued W-2 is not the moved employee's"
others=$(sql "SELECT ssn FROM EInfo WHERE co = 'DEMO' AND LTRIM(id) <> '$moved' AND ssn IS NOT NULL AND ssn <> ''")
for other in $others; do
  grep -q -- "$other" "$home/reissued.txt" && fail "the reissue run printed another employee's form ($other)"
done
expect "the stamped reissues" "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND runType = 'Reissue' AND printedDate IS NOT NULL")" 1

finish "the demo's corrected and reissued W-2s printed"
