#!/usr/bin/env bash
# The demo's new hires reported by the service bureau, on a copy of the demo's year (the fixture
# demo_year): a "NewHire" job with SB=1 and the set-up "CANH" (the one the bakery's "NewHire"
# service names) stamps the hires examples/hire.vbs made with its batch and queues a "SpecRunner"
# job; a worker runs it, and the specification "NEWHIRE" writes one national W-4 record a hire,
# which the W-4 reader (newhire_w4check, its own field table) reads back: the salaried manager,
# the hourly baker and the semi-monthly accountant, not the contractor paid on a 1099. A second
# run stamps nobody and queues nothing. With "pg" as the third argument on the server's copy of
# the year (fixture demo_year_pg).
# Usage: demo_newhire_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" newhire_demo "${3:-}"
use_demo_year "${3:-}"

report() {  # report OUT: a service-bureau run of CANH
  "$build/bin/vosk-job" VoskProcPayroll.NewHire SB=1 newhireSetupCode=CANH >"$1" 2>&1 ||
    { cat "$1" >&2; fail "the new-hire job failed"; }
}

reported=$(sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate IS NOT NULL")
report "$home/newhire1.out"
expect "the hires stamped" "$(($(sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate IS NOT NULL") - reported))" 3
expect "the contractor stamped" "$(sql "SELECT COUNT(*) FROM EInfo WHERE co = 'DEMO' AND taxForm = '1099NEC' AND newhireReportDate IS NOT NULL")" 0
expect "the SpecRunner jobs queued" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner' AND state = 'active'")" 1

"$build/bin/vosk-job" --worker --once >"$home/worker1.out" 2>&1 || { cat "$home/worker1.out" >&2; fail "the worker failed"; }
expect "the SpecRunner job" "$(sql "SELECT state FROM SJob WHERE jobClass = 'SpecRunner'")" complete
file=$(sql "SELECT fileName FROM SNewHireBatch")
[ -f "$file" ] || setup_failed "no new-hire file $file" "$home/newhire1.out" "$home/worker1.out"
expect "the new-hire file's records" \
  "$("$build/bin/newhire_w4check" --fields employeeSsn,firstName,middleName,lastName,address1,city,state,zip,birthDate,hireDate,stateOfHire,employerFein,employerName,employerAddress1,employerCity,employerState,employerZip "$file" 2>&1)" \
  "618224471|MARGARET|J|HOLLOWAY|2210 LARKIN STREET|SAN FRANCISCO|CA|94109|19840517|20240108|CA|941234567|HARBOR LIGHT BAKERY INC|12 HARBOR WAY|MONTEREY|CA|93940
627451093|LINH||NGUYEN|48 CLEMENT STREET|SAN FRANCISCO|CA|94118|19961102|20240108|CA|941234567|HARBOR LIGHT BAKERY INC|12 HARBOR WAY|MONTEREY|CA|93940
641305582|ROSA||ALVAREZ|1290 VALENCIA STREET|SAN FRANCISCO|CA|94110|19790304|20240101|CA|941234567|HARBOR LIGHT BAKERY INC|12 HARBOR WAY|MONTEREY|CA|93940"

# Run again (a second later): nobody is left to report, and no file is queued.
sleep 1
report "$home/newhire2.out"
grep -qF "No new hire to report: nothing is queued." "$home/newhire2.out" || fail "the second run does not say it found nobody"
expect "the SpecRunner jobs after a second run" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner'")" 1
expect "the batches after a second run" "$(sql "SELECT COUNT(*) FROM SNewHireBatch")" 1

finish "the demo's new hires"
