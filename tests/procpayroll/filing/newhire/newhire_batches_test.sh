#!/usr/bin/env bash
# The service bureau's new-hire batches on the demo company, on hires made through the employee
# creator (hire.vbs) and read back from the file with the W-4 record's own reader
# (newhire_w4check):
#   - a set-up that cannot make its file (no set-up of the code, a state without its record, a
#     specification that does not exist) fails the run (exit status 1) and stamps nobody;
#   - who is reported, on 3 February 2025: a hire of 20 January (his address typed in by an import
#     with a line break and a "|"), a rehire of 15 January reported before for his first hire;
#     not a 1099 contractor, not a hire dated 1 June, not a hire without a social security number
#     (named in a warning), and nobody twice;
#   - two runs before a worker runs the queue make two batches in two files; a run that finds
#     nobody queues nothing;
#   - killed after the marking, after its commit, after the job was queued, and the file job
#     killed before and after its rename: after the runs again every hire is in one file once,
#     and no staging file is left;
#   - a broken copy of a file fails the reader.
# On the home's database, or on the PostgreSQL server VOSK_PG names with "pg" after the folders.
# Usage: newhire_batches_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" newhire_batches "${3:-}" vosk_newhire_batches
load_demo "$out"
check=$build/bin/newhire_w4check
temp=$home/tmp

hire() {  # hire FIRST MIDDLE LAST SSN HIRED TAXFORM ADDRESS1 ADDRESS2 CITY ZIP BIRTH: the new ID
  "$build/bin/vosk-script" "$src/tests/procpayroll/filing/newhire/hire.vbs" "$@" 2>"$out" ||
    setup_failed "hiring $1 $3 through the employee creator failed" "$out"
}
report() {  # report CLOCK [PROPERTY=VALUE...]: the bureau's run of CANH at CLOCK; its exit status
  local clock=$1
  shift
  VOSK_CLOCK="$clock" "$build/bin/vosk-job" --plain VoskProcPayroll.NewHire co=DEMO SB=1 newhireSetupCode=CANH "$@" >"$out" 2>&1
}
work() {  # work CLOCK: a worker runs what is queued; its exit status
  VOSK_CLOCK="$1" "$build/bin/vosk-job" --worker --once >"$out" 2>&1
}
stamped() { sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate >= '2025-01-01'"; }
# Every W-4 record of every batch's file, as SSN|last name|first name|hire date, in the order of
# the files' names (the days' numbered names, in the order the batches were made).
records() {
  local name
  sql "SELECT fileName FROM SNewHireBatch ORDER BY fileName" | while IFS= read -r name; do
    [ -f "$name" ] || { echo "MISSING $name"; continue; }
    "$check" --fields employeeSsn,lastName,firstName,hireDate "$name" 2>&1 || echo "REFUSED $name"
  done
}

# ------------------------------------------------------------------------ the hires
rita=$(hire Rita "" Ramos 641-22-0010 2024-05-06 W2 "7 Bay St" "" Monterey 93940 1985-02-03)
report "2024-05-31 16:00:00" || setup_failed "the first batch (Rita's hire) failed" "$out"
work "2024-05-31 16:05:00" || setup_failed "the first batch's file was not written" "$out"
expect "the first batch" "$(records)" "641220010|RAMOS|RITA|20240506"

ana=$(hire Ana "" "Núñez" 641-22-0001 2025-01-20 W2 "48 Clement St" "Apt 2" "San José" 94110-1234 1990-05-04)
# An import writes the address with a line break and a "|" into it.
sql "UPDATE EInfo SET address1 = '48 Clement' + CHAR(13) + CHAR(10) + 'St|Unit' WHERE co = 'DEMO' AND LTRIM(ID) = '$ana'" >/dev/null
hire Tobias "" Brandt 641-22-0002 2025-01-21 1099NEC "1 Oak Ave" "" Oakland 94610 "" >/dev/null
hire Fay "" Future 641-22-0003 2025-06-01 W2 "2 Elm St" "" Fresno 93701 "" >/dev/null
nora=$(hire Nora "" Nossn 641-22-0004 2025-01-22 W2 "3 Pine St" "" Davis 95616 "")
sql "UPDATE EInfo SET ssn = NULL WHERE co = 'DEMO' AND LTRIM(ID) = '$nora'" >/dev/null
"$build/bin/vosk-script" "$src/tests/procpayroll/filing/newhire/hire.vbs" rehire "$rita" 2025-01-15 >"$out" 2>&1 ||
  setup_failed "rehiring Rita failed" "$out"

# ------------------------------------------------------------------------ set-ups that cannot be used
sql "INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options) VALUES ('NVNH', 'Nevada', 'NV', '', 1, '')
     INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options) VALUES ('BADNH', 'Gone', 'CA', 'NOSUCH', 1, '')" >/dev/null
for c in "ZZNH|Invalid New Hire Setup Code: ZZNH" \
         "NVNH|Unable to Load New Hire Info Record to obtain default Spec" \
         "BADNH|Invalid Spec or No Spec Found"; do
  code=${c%%|*} text=${c#*|}
  sql "UPDATE CService SET options = 'newhireSetupCode=$code' WHERE co = 'DEMO' AND serviceCode = 'NewHire'" >/dev/null
  report "2025-02-03 09:00:00" newhireSetupCode="$code"
  status=$?
  expect "set-up $code: the exit status" "$status" 1
  grep -qF -- "$text" "$out" || fail "set-up $code does not say [$text]: $(cat "$out")"
  expect "set-up $code: the hires stamped" "$(stamped)" 0
done
sql "UPDATE CService SET options = 'newhireSetupCode=CANH' WHERE co = 'DEMO' AND serviceCode = 'NewHire'" >/dev/null
expect "the batches after the refusals" "$(sql "SELECT COUNT(*) FROM SNewHireBatch")" 1
expect "the jobs after the refusals" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner' AND state <> 'complete'")" 0

# ------------------------------------------------------------------------ who is reported
report "2025-02-03 10:00:00" || setup_failed "the run of 3 February failed" "$out"
grep -qF "Employee $nora of company DEMO (Nossn, Nora) has no social security number of nine digits" "$out" ||
  fail "the hire without a social security number is not named: $(cat "$out")"
report "2025-02-03 10:00:00" || fail "the run again failed: $(cat "$out")"
grep -qF "No new hire to report: nothing is queued." "$out" || fail "the run again does not say it found nobody: $(cat "$out")"
expect "the SpecRunner jobs queued" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner' AND state = 'active'")" 1
work "2025-02-03 10:05:00" || fail "the worker failed: $(cat "$out")"
feb=$(sql "SELECT fileName FROM SNewHireBatch WHERE fileName LIKE '%/NewHire2025020301.txt'")
expect "the file of 3 February" "$("$check" --fields employeeSsn,lastName,firstName,address1,address2,city,zip,zipPlus4,hireDate,birthDate,employerFein,employerName "$feb" 2>&1)" \
"641220010|RAMOS|RITA|7 BAY ST||MONTEREY|93940||20250115|19850203|941234567|HARBOR LIGHT BAKERY INC
641220001|NUNEZ|ANA|48 CLEMENTSTUNIT|APT 2|SAN JOSE|94110|1234|20250120|19900504|941234567|HARBOR LIGHT BAKERY INC"

# ------------------------------------------------------------------------ two runs before a worker
gil=$(hire Gil "" Gray 641-22-0005 2025-01-27 W2 "5 Oak St" "" Salinas 93901 "")
report "2025-02-04 10:00:00" || fail "the first run of 4 February failed: $(cat "$out")"
hal=$(hire Hal "" Hart 641-22-0006 2025-01-28 W2 "6 Oak St" "" Salinas 93901 "")
report "2025-02-04 10:00:00" || fail "the second run of 4 February failed: $(cat "$out")"
work "2025-02-04 10:05:00" || fail "the worker of 4 February failed: $(cat "$out")"
# (The clock runs on from the moment a program first reads it: a run's moment is 10:00:00 or a
# second or so later, and a batch's moment is one no earlier batch has.)
expect "the two batches of 4 February" \
  "$(sql "SELECT RIGHT(fileName, 21) + ' ' + CAST(hires AS varchar(9)) FROM SNewHireBatch WHERE batch >= '2025-02-04' ORDER BY fileName")" \
  "NewHire2025020401.txt 1
NewHire2025020402.txt 1"
expect "the moments of the two batches" "$(sql "SELECT COUNT(DISTINCT batch) FROM SNewHireBatch WHERE batch >= '2025-02-04'")" 2

# ------------------------------------------------------------------------ killed and run again
n=6
for point in NewHire.Marked NewHire.Committed NewHire.Queued; do
  n=$((n + 1))
  last=Kill$(printf '%s' abc | cut -c$((n - 6)))
  id=$(hire Kim "" "$last" "641-22-000$n" 2025-01-29 W2 "$n Kill St" "" Salinas 93901 "")
  VOSK_KILL_POINT=$point report "2025-02-05 1$n:00:00"
  expect "killed at $point: the exit status" "$?" 137
  if [ "$point" = NewHire.Marked ]; then
    expect "killed at $point: the hire stamped" \
      "$(sql "SELECT COUNT(*) FROM EInfo WHERE co = 'DEMO' AND LTRIM(ID) = '$id' AND newhireReportDate IS NOT NULL")" 0
  fi
  report "2025-02-05 1$n:30:00" || fail "the run again after $point failed: $(cat "$out")"
  if [ "$point" != NewHire.Marked ]; then
    grep -q "did not queue its file" "$out" || fail "the run again after $point does not queue the dead run's file: $(cat "$out")"
  fi
done
expect "every batch has its one job" \
  "$(sql "SELECT COUNT(*) FROM SNewHireBatch b WHERE b.job IS NULL OR (SELECT COUNT(*) FROM SJob j WHERE j.jobClass = 'SpecRunner' AND CAST(j.job AS varchar(40)) = b.job) <> 1")" 0
expect "the file jobs queued" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner'")" "$(sql "SELECT COUNT(*) FROM SNewHireBatch")"
for point in SpecRunner.Written SpecRunner.Renamed; do
  VOSK_KILL_POINT=$point work "2025-02-05 18:00:00"
  [ "$?" = 137 ] || fail "the worker was not killed at $point: $(cat "$out")"
done
work "2025-02-05 18:30:00" || fail "the worker after the kills failed: $(cat "$out")"
expect "the file jobs left to run" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner' AND state <> 'complete'")" 0
expect "the staging files left" "$(find "$temp" -name '*.part-*' | wc -l)" 0
expect "every hire in one file once" "$(records)" \
"641220010|RAMOS|RITA|20240506
641220010|RAMOS|RITA|20250115
641220001|NUNEZ|ANA|20250120
641220005|GRAY|GIL|20250127
641220006|HART|HAL|20250128
641220007|KILLA|KIM|20250129
641220008|KILLB|KIM|20250129
641220009|KILLC|KIM|20250129"

# ------------------------------------------------------------------------ a broken file
scratch broken
"$check" "$feb" || fail "the file of 3 February does not pass the reader"
breaks=(
  'a field moved by a character|sed "1s/^W4/W4 /; 1s/ \r$/\r/"'
  'a line break inside a record|sed "s/CLEMENT/CLE\nMENT/"'
  'a letter in the social security number|sed "1s/^W46/W4X/"'
  'a short record|sed "1s/ *\r$/\r/"'
  'a small letter in a name|sed "s/ANA /Ana /"'
  'a date that is none|sed "s/20250120/20251320/"'
)
for b in "${breaks[@]}"; do
  what=${b%%|*} edit=${b#*|}
  bash -c "$edit" <"$feb" >"$broken"
  if "$check" "$broken" >/dev/null 2>&1; then fail "the reader passes a file with $what"; fi
done
finish newhire_batches_test
