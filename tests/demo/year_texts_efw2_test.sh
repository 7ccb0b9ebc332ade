#!/usr/bin/env bash
# The EFW2 wage file keeps every record whole whatever texts the employees' rows hold: on a copy of
# the demo's year (fixture demo_year; with "pg" the server's, demo_year_pg, skipped, 77, without a
# server) with the hostile texts of hostile_texts.sh in every employee, the W-2 calculation and the
# EFW2 step write the year's file, and the outside checker (vosk-efw2check) reads it: every record
# 512 characters and CR LF, an RW record an employee, the RT totals its RW records'.
# Usage: year_texts_efw2_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo_year_texts_efw2 "${3:-}"
use_demo_year "${3:-}"
source "$src/tests/demo/hostile_texts.sh"
hostile_texts
out=$home/filed
mkdir -p "$out/efw2"

if [ "$(sql "SELECT COUNT(*) FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'")" = 0 ]; then
  "$build/bin/vosk-sql" "$src/db/demo/year-end.sql" >/dev/null || setup_failed "the year end's tax-form process could not be added"
fi
"$build/bin/vosk-job" --plain VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 >"$out/calc.log" 2>&1 ||
  setup_failed "the W-2 calculation failed" "$out/calc.log"
"$build/bin/vosk-job" --plain VoskProcPayroll.MMRef co=DEMO "MMRefFileLocation=$out/efw2/" MMRefYearEnd=12/31/2024 \
  MMRefMaxSize=1000000 MMRefPreparer=BUREAU "MMRefCompanies=|DEMO|" MMRefPrinter=PLAIN >"$out/mmref.log" 2>&1 ||
  setup_failed "the EFW2 step failed" "$out/mmref.log"
file=$out/efw2/W2REPORT.1
[ -f "$file" ] || fail "no EFW2 file $file"
"$build/bin/vosk-efw2check" "$file" >"$out/check.out" 2>&1 || fail "the EFW2 checker refuses the file: $(head -5 "$out/check.out")"
expect "the EFW2 records not 512 characters" "$(tr -d '\r' <"$file" | awk 'length($0) != 512 { print NR ": " length($0) }' | head -3)" ""
expect "the EFW2 file's employee records" "$(tr -d '\r' <"$file" | grep -c '^RW')" \
  "$(sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2'")"
finish demo_year_texts_efw2
