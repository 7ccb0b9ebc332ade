#!/usr/bin/env bash
# The year-end forms refuse a job's value or a company code that would make a file's name more or
# less than one entry of its folder: on a copy of the demo's year (fixture demo_year; with "pg" the
# server's, demo_year_pg, skipped, 77, without a server), once the W-2s and 1099s are calculated,
# the W-2 print, the year-to-date W-2, the W-3, the 1099 print and the 1096 are run with each
# hostile value where it goes into a file name: a separator, "..", a text longer than a file name.
# Each run fails (exit status 1) naming the value and why, and leaves the home as it was: no file
# or folder made or changed, no job queued, no mark on the tax-form process. A value that is a plain name, or an empty stamp,
# prints as before. (A job's properties are one text, which ends at a NUL and which PostgreSQL
# cannot hold a NUL in: a NUL reaches no step by a job; tests/outside/kvtmisc refuses it.)
# Usage: names_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" forms_names "${3:-}"
use_demo_year "${3:-}"
logs=$home/logs
names_rows="SELECT properties FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'"
source "$src/tests/lib/names.sh"

mkdir -p "$logs" "$home/out"
if [ "$(sql "SELECT COUNT(*) FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'")" = 0 ]; then
  "$build/bin/vosk-sql" "$src/db/demo/year-end.sql" >/dev/null || setup_failed "the year end's tax-form process could not be added"
fi
for step in CalcW2 Calc1099; do
  "$build/bin/vosk-job" --plain "VoskProcPayroll.$step" co=DEMO taxFormProcessId=YE2024 >"$logs/$step.out" 2>&1 ||
    setup_failed "the $step step failed" "$logs/$step.out"
done
# Companies whose codes, stored by SQL past the company's own checks, name other folders.
for co in '../x' 'a/b' '..'; do
  sql "INSERT INTO Company (co, name) VALUES ('$co', 'Hostile $co')" >/dev/null || setup_failed "the company $co could not be added"
done

job=("$build/bin/vosk-job" --plain --no-record)
w2=(VoskProcPayroll.PrintW2 taxFormProcessId=YE2024 Stock=W2-4UP YearEndDate=12/31/2024 PDF=1
  "PDFPath=$home/out/w2/DEMO-W2.pdf" copytype=1)
w3=(VoskProcPayroll.TaxFormW3 taxFormProcessId=YE2024 YearEndDate=12/31/2024 W3Preparer=BUREAU W3Stock=W2-4UP PDF=1
  "PDFPath=$home/out/w3" ClientCopy=1)
f1099=(VoskProcPayroll.Print1099 formCode=1099NEC taxFormProcessId=YE2024 Stock=1099-BLANK YearEndDate=12/31/2024
  PDF=1 "PDFPath=$home/out/1099" copytype=1)
ytd=(VoskProcPayroll.TaxFormW2 Stock=W2-4UP YearEndDate=12/31/2024 PDF=1 "PDFPath=$home/out/ytd" copytype=2)
f1096=(VoskProcPayroll.TaxForm1096 taxFormProcessId=YE2024 YearEndDate=12/31/2024 Preparer=BUREAU
  1096Stock=1099-BLANK formCode=1099NEC PDF=1 ClientCopy=1 "PDFPath=$home/out/1099")

for step in w2 ytd w3 f1099 f1096; do
  declare -n args=$step
  for co in '../x' 'a/b' '..'; do
    why=$hostile_slash
    [ "$co" = .. ] && why=$hostile_dots
    names_refused "${args[0]} of company $co" "The company code (co) \"$co\" cannot be part of a file name: $why" \
      "${job[@]}" "${args[@]}" "co=$co"
  done
  unset -n args
done
while IFS=$'\t' read -r value shown why; do
  for run in "w2 State" "w2 Local" "w3 ClientFormTimeStamp" "f1099 State" "f1099 Local" "f1099 FileTimeStamp"; do
    read -r step property <<<"$run"
    declare -n args=$step
    names_refused "${args[0]} $property=$shown" "The job's $property \"$shown\" cannot be part of a file name: $why" \
      "${job[@]}" "${args[@]}" co=DEMO "$property=$value"
    unset -n args
  done
done < <(hostile_values)
# The filing copy's stamp is its own property.
names_refused "the W-3's filing copy" "The job's RedFormTimeStamp \"../x\" cannot be part of a file name: $hostile_slash" \
  "${job[@]}" "${w3[@]}" co=DEMO ClientCopy=0 "RedFormTimeStamp=../x"

# Plain names and an empty stamp print as before.
"${job[@]}" "${w3[@]}" co=DEMO ClientFormTimeStamp= >"$logs/run.out" 2>&1 ||
  fail "the W-3 without a stamp failed: $(cat "$logs/run.out")"
"${job[@]}" "${w3[@]}" co=DEMO ClientFormTimeStamp=20250115090000 >"$logs/run.out" 2>&1 ||
  fail "the W-3 with its stamp failed: $(cat "$logs/run.out")"
"${job[@]}" "${f1099[@]}" co=DEMO FileTimeStamp=20250115090000 >"$logs/run.out" 2>&1 ||
  fail "the 1099 print with its stamp failed: $(cat "$logs/run.out")"
[ -f "$home/out/1099/1099NEC24_DEMO_EE_20250115090000.PDF" ] || fail "the 1099 print's file is not named by its stamp"
"${job[@]}" "${w2[@]}" co=DEMO State=CA >"$logs/run.out" 2>&1 || fail "the W-2 print with a state failed: $(cat "$logs/run.out")"
[ -f "$home/out/w2/DEMO-W2.pdf" ] || fail "the W-2 print's PDF is not where the job names it"
finish forms_names
