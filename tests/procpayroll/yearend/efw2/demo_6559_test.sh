#!/usr/bin/env bash
# The demo's federal wage file of 2024 with its Form 6559 report: after scripts/demo.sh has paid
# the demo's three payrolls in a private home, the wage-file step (vosk-job) writes W2REPORT.1
# and the report; the PDF's W-2 count and seven totals of the bakery's block, read back with
# pdftotext at their places, are what the block's RT record holds; qpdf finds the PDF sound, and
# the print job is queued. With "pg" as the third argument the same runs on the PostgreSQL server
# VOSK_PG names (skipped, 77, without one).
# Usage: demo_6559_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" efw2_demo_6559 "${3:-}" vosk_demo_6559_test
command -v pdftotext >/dev/null && command -v qpdf >/dev/null || { echo "poppler-utils or qpdf missing: skipped"; exit 77; }

run_demo "$home/demo.out"

sql "INSERT INTO SPreparer (preparerCode, ein, name, address, city, state, zip, contactName, phone)
     VALUES ('P1', '12-3456789', 'Payroll Services Inc', '200 Commerce Way', 'Fresno', 'CA', '93721', 'Jane Doe', '(559) 555-0100')" >/dev/null ||
  fail "the preparer could not be added"
mkdir -p "$home/w2"
"$build/bin/vosk-job" VoskProcPayroll.MMRef co=DEMO "MMRefFileLocation=$home/w2/" MMRefYearEnd=12/31/2024 MMRefMaxSize=1000000 \
  MMRefPreparer=P1 "MMRefCompanies=|DEMO|" MMRefPrinter=PLAIN >"$home/mmref.out" 2>&1 ||
  { cat "$home/mmref.out" >&2; fail "the wage-file step failed"; }
pdf=$home/w2/W2REPORT.6559.pdf
[ -s "$pdf" ] || fail "no report PDF"
[ -s "$home/w2/W2REPORT.6559.pcl" ] || fail "no report print file"
qpdf --check "$pdf" >"$home/qpdf.out" 2>&1 || { cat "$home/qpdf.out" >&2; fail "qpdf finds the PDF broken"; }
expect "print jobs queued" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'FileHandler'")" 1

# The bakery's RT record, the one after its employees' RW and RO records.
rt=$(tr -d '\r' <"$home/w2/W2REPORT.1" | grep -m1 '^RT')
[ "${rt:0:2}" = RT ] || fail "the file has no RT record"

pdftotext -bbox "$pdf" "$home/bbox.html" || fail "pdftotext failed"
# The word of page 1 whose right end is at $1 points and whose baseline is at $2 points; empty when
# there is none.
word_at() {
  awk -v right="$1" -v base="$2" '
    /<page / { page++ }
    page == 1 && /<word / {
      match($0, /xMax="[0-9.]+"/); xmax = substr($0, RSTART + 6, RLENGTH - 7)
      match($0, /yMax="[0-9.]+"/); ymax = substr($0, RSTART + 6, RLENGTH - 7)
      text = $0; sub(/.*">/, "", text); sub(/<\/word>.*/, "", text)
      if (xmax - right < 1 && right - xmax < 1 && ymax - base >= 0 && ymax - base < 3) print text
    }' "$home/bbox.html"
}
# What the report shows for an RT field: blank for zero, the count, or dollars and cents.
shown() {  # shown START WIDTH money|count
  local digits=$((10#${rt:$(($1 - 1)):$2}))
  if [ "$digits" -eq 0 ]; then echo ""
  elif [ "$3" = money ]; then printf '%d.%02d\n' $((digits / 100)) $((digits % 100))
  else echo "$digits"; fi
}
# The page number "1" (cursor 1742, 200 dots; the printer's page begins 75 dots in) ends at
# (1742 + 75 + 30) × 72 / 300 = 443.28 points, its baseline at 200 × 72 / 300 = 48.
expect "page number" "$(word_at 443.28 48)" 1
# Row A's numbers end at 298.8 points (12 Courier letters from (810 + 75) × 72 / 300 = 212.4); the
# count's baseline at 510 points, the seven totals' from 522, 12 apart, in the report's order:
# social security wages, tips, wages, income tax, social security tax, Medicare wages and tax.
expect "W-2 count" "$(word_at 298.8 510)" "$(shown 3 7 count)"
expect "social security wages" "$(word_at 298.8 522)" "$(shown 40 15 money)"
expect "social security tips" "$(word_at 298.8 534)" "$(shown 100 15 money)"
expect "wages, tips and other compensation" "$(word_at 298.8 546)" "$(shown 10 15 money)"
expect "federal income tax" "$(word_at 298.8 558)" "$(shown 25 15 money)"
expect "social security tax" "$(word_at 298.8 570)" "$(shown 55 15 money)"
expect "Medicare wages" "$(word_at 298.8 582)" "$(shown 70 15 money)"
expect "Medicare tax" "$(word_at 298.8 594)" "$(shown 85 15 money)"
grep -q '>BAKERY,</word>' "$home/bbox.html" || fail "the bakery's name is not in the report"
grep -q '>94-1234567</word>' "$home/bbox.html" || fail "the bakery's EIN is not in the report"

finish "efw2 demo 6559"
