#!/usr/bin/env bash
# The year-end forms refuse a job's value or a company code that would make a file's name more or
# less than one entry of its folder: on a copy of the demo's year (fixture demo_year; with "pg" the
# server's, demo_year_pg, skipped, 77, without a server), once the W-2s and 1099s are calculated,
# the W-2 print, the W-3, the 1099 print and the 1096 are run with each hostile value where it goes
# into a file name: a separator, "..", a text longer than a file name. Each run fails (exit status
# 1) naming the value and why, and leaves the home as it was: no file or folder made or changed,
# no job queued, no mark on the tax-form process. A value that is a plain name, or an empty stamp,
# prints as before. (A job's properties are one text, which ends at a NUL and which PostgreSQL
# cannot hold a NUL in: a NUL reaches no step by a job; tests/outside/kvtmisc refuses it.)
# Usage: names_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" forms_names "${3:-}"
use_demo_year "${3:-}"

logs=$home/logs
mkdir -p "$logs" "$home/out"
if [ "$(sql "SELECT COUNT(*) FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'")" = 0 ]; then
  "$build/bin/vosk-sql" "$src/db/demo/year-end.sql" >/dev/null ||
    setup_failed "the year end's tax-form process could not be added"
fi
for step in CalcW2 Calc1099; do
  "$build/bin/vosk-job" --plain "VoskProcPayroll.$step" co=DEMO taxFormProcessId=YE2024 >"$logs/$step.out" 2>&1 ||
    setup_failed "the $step step failed" "$logs/$step.out"
done
# Companies whose codes, stored by SQL past the company's own checks, name other folders.
for co in '../x' 'a/b' '..'; do
  sql "INSERT INTO Company (co, name) VALUES ('$co', 'Hostile $co')" >/dev/null ||
    setup_failed "the company $co could not be added"
done

# What a run may not change: every folder of the home and every file with its size and time (the
# database and the logs aside), the queue's jobs and the tax-form process's marks.
state() {
  (cd "$home" && find . \( -path ./logs -o -name 'vosk.db*' \) -prune -o \( -type d -printf '%p/\n' \) -o \
    -printf '%p %s %T@\n' | sort)
  sql "SELECT COUNT(*) FROM SJob"
  sql "SELECT properties FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'"
}

long=$(printf 'x%.0s' $(seq 300))
shown_long="$(printf 'x%.0s' $(seq 60))..."
slash='it holds a "/", which separates folders'
dots='it is "..", a folder'"'"'s own entry'
too_long='it is 300 characters long, longer than the 255 of a file name'

w2=(VoskProcPayroll.PrintW2 taxFormProcessId=YE2024 Stock=W2-4UP YearEndDate=12/31/2024 PDF=1
  "PDFPath=$home/out/w2/DEMO-W2.pdf" copytype=1)
w3=(VoskProcPayroll.TaxFormW3 taxFormProcessId=YE2024 YearEndDate=12/31/2024 W3Preparer=BUREAU W3Stock=W2-4UP PDF=1
  "PDFPath=$home/out/w3")
f1099=(VoskProcPayroll.Print1099 formCode=1099NEC taxFormProcessId=YE2024 Stock=1099-BLANK YearEndDate=12/31/2024
  PDF=1 "PDFPath=$home/out/1099" copytype=1)
f1096=(VoskProcPayroll.TaxForm1096 taxFormProcessId=YE2024 YearEndDate=12/31/2024 Preparer=BUREAU
  1096Stock=1099-BLANK formCode=1099NEC PDF=1 ClientCopy=1 "PDFPath=$home/out/1099")

# refused STEP-ARRAY CO 'PROPERTY=VALUE' SOURCE SHOWN WHY
refused() {
  local -n job=$1
  local co=$2 property=$3 source=$4 shown=$5 why=$6 before after status
  before=$(state)
  "$build/bin/vosk-job" --plain --no-record "${job[0]}" "co=$co" "${job[@]:1}" ${property:+"$property"} \
    ClientCopy=1 >"$logs/run.out" 2>&1
  status=$?
  after=$(state)
  local what="${job[0]#VoskProcPayroll.} co=$co $property"
  [ "$status" = 1 ] || fail "$what: exit status $status, not 1: $(cat "$logs/run.out")"
  grep -qF -- "$source \"$shown\" cannot be part of a file name: $why" "$logs/run.out" ||
    fail "$what does not say why it is refused: $(cat "$logs/run.out")"
  [ "$before" = "$after" ] || fail "$what changed the home: $(diff <(echo "$before") <(echo "$after"))"
}

for step in w2 w3 f1099 f1096; do
  for co in '../x' 'a/b' '..'; do
    why=$slash
    [ "$co" = .. ] && why=$dots
    refused "$step" "$co" "" "The company code (co)" "$co" "$why"
  done
done
for value in '/../x' 'a/b' '..' "$long"; do
  case $value in
    ..) why=$dots shown=$value ;;
    "$long") why=$too_long shown=$shown_long ;;
    *) why=$slash shown=$value ;;
  esac
  refused w2 DEMO "State=$value" "The job's State" "$shown" "$why"
  refused w2 DEMO "Local=$value" "The job's Local" "$shown" "$why"
  refused w3 DEMO "ClientFormTimeStamp=$value" "The job's ClientFormTimeStamp" "$shown" "$why"
  refused f1099 DEMO "State=$value" "The job's State" "$shown" "$why"
  refused f1099 DEMO "Local=$value" "The job's Local" "$shown" "$why"
  refused f1099 DEMO "FileTimeStamp=$value" "The job's FileTimeStamp" "$shown" "$why"
done
# The filing copy's stamp is its own property.
before=$(state)
"$build/bin/vosk-job" --plain --no-record "${w3[@]}" co=DEMO ClientCopy=0 "RedFormTimeStamp=../x" >"$logs/run.out" 2>&1
expect "the W-3's filing copy with the stamp ../x: exit status" "$?" 1
grep -qF "The job's RedFormTimeStamp \"../x\" cannot be part of a file name: $slash" "$logs/run.out" ||
  fail "the W-3's filing copy does not refuse its stamp: $(cat "$logs/run.out")"
[ "$before" = "$(state)" ] || fail "the W-3's refused filing copy changed the home"

# Plain names and an empty stamp print as before.
"$build/bin/vosk-job" --plain --no-record "${w3[@]}" co=DEMO ClientCopy=1 ClientFormTimeStamp= >"$logs/run.out" 2>&1 ||
  fail "the W-3 without a stamp failed: $(cat "$logs/run.out")"
"$build/bin/vosk-job" --plain --no-record "${w3[@]}" co=DEMO ClientCopy=1 ClientFormTimeStamp=20250115090000 \
  >"$logs/run.out" 2>&1 || fail "the W-3 with its stamp failed: $(cat "$logs/run.out")"
"$build/bin/vosk-job" --plain --no-record "${f1099[@]}" co=DEMO FileTimeStamp=20250115090000 >"$logs/run.out" 2>&1 ||
  fail "the 1099 print with its stamp failed: $(cat "$logs/run.out")"
[ -f "$home/out/1099/1099NEC24_DEMO_EE_20250115090000.PDF" ] || fail "the 1099 print's file is not named by its stamp"
"$build/bin/vosk-job" --plain --no-record "${w2[@]}" co=DEMO State=CA >"$logs/run.out" 2>&1 ||
  fail "the W-2 print with a state failed: $(cat "$logs/run.out")"
[ -f "$home/out/w2/DEMO-W2.pdf" ] || fail "the W-2 print's PDF is not where the job names it"
finish forms_names
