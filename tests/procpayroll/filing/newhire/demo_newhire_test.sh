#!/usr/bin/env bash
# The demo's new hires reported by the service bureau, on a copy of the demo's year (the fixture
# demo_year): a "NewHire" job with SB=1 and the set-up "CANH" (the one the bakery's "NewHire"
# service names) stamps the hires that were never reported with its batch and queues a
# "SpecRunner" job; a worker runs it, and the specification "NEWHIRE" writes one line for each of
# them (company, employee, SSN digits, names, address, hire date). A second run stamps nobody and
# its file has no line. With "pg" as the third argument on the server's copy of the year (fixture
# demo_year_pg).
# Usage: demo_newhire_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" newhire_demo "${3:-}"
use_demo_year "${3:-}"

# The hires the procedure's rule selects: hired, never reported, not marked as not to be
# reported, of the companies whose "NewHire" service names CANH.
expected=$(sql "SELECT e.co + '|' + LTRIM(RTRIM(e.ID)) + '|' + ISNULL(e.ssn, '') + '|' + e.lastname + '|' + e.firstname + '|' + ISNULL(e.middleName, '') + '|' + ISNULL(e.address1, '') + '|' + ISNULL(e.city, '') + '|' + ISNULL(e.state, '') + '|' + ISNULL(e.zip, '') + '|' + CONVERT(varchar(10), e.hireDate, 101) FROM EInfo e JOIN CService s ON s.co = e.co AND s.serviceCode = 'NewHire' WHERE s.options = 'newhireSetupCode=CANH' AND e.hireDate IS NOT NULL AND e.newhireReportDate IS NULL AND ISNULL(e.newHireCalendarId, '') <> '10991099-1099-1099-1099-109910991099' ORDER BY e.co, e.ID" |
  awk -F'|' 'BEGIN { OFS = "|" } { gsub("-", "", $3); print }')
[ -n "$expected" ] || setup_failed "the demo's year has no new hire to report"

report() {  # report OUT: a service-bureau run of CANH
  "$build/bin/vosk-job" VoskProcPayroll.NewHire SB=1 newhireSetupCode=CANH >"$1" 2>&1 ||
    { cat "$1" >&2; fail "the new-hire job failed"; }
}
# The file of the run's SpecRunner job, once a worker has run it.
written() {  # written JOB-NUMBER (1 the first SpecRunner job, 2 the second)
  local props
  props=$(sql "SELECT properties FROM SJob WHERE jobClass = 'SpecRunner' ORDER BY submitTime" | sed -n "${1}p")
  sed -n 's/.*\(^\|&\)filename=\([^&]*\).*/\2/p' <<<"$props" | sed 's/%26/\&/g; s/%3D/=/g; s/%25/%/g'
}

reported=$(sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate IS NOT NULL")
report "$home/newhire1.out"
stamped=$(sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate IS NOT NULL")
expect "the hires stamped" "$((stamped - reported))" "$(printf '%s\n' "$expected" | wc -l)"
expect "the hires of the batch" \
  "$(sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate = (SELECT MAX(newhireReportDate) FROM EInfo)")" \
  "$(printf '%s\n' "$expected" | wc -l)"
expect "the SpecRunner jobs queued" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'SpecRunner' AND state = 'active'")" 1

"$build/bin/vosk-job" --worker --once >"$home/worker1.out" 2>&1 || { cat "$home/worker1.out" >&2; fail "the worker failed"; }
expect "the SpecRunner job" "$(sql "SELECT state FROM SJob WHERE jobClass = 'SpecRunner'")" complete
file=$(written 1)
[ -f "$file" ] || setup_failed "no new-hire file $file" "$home/newhire1.out" "$home/worker1.out"
expect "the new-hire file" "$(tr -d '\r' <"$file")" "$expected"
expect "the file's line ends" "$(grep -c $'\r$' "$file")" "$(printf '%s\n' "$expected" | wc -l)"

# Run again (a second later): nobody is left to report.
sleep 1
report "$home/newhire2.out"
expect "the hires stamped after a second run" "$(sql "SELECT COUNT(*) FROM EInfo WHERE newhireReportDate IS NOT NULL")" "$stamped"
"$build/bin/vosk-job" --worker --once >"$home/worker2.out" 2>&1 || { cat "$home/worker2.out" >&2; fail "the worker failed"; }
second=$(written 2)
[ -f "$second" ] || fail "no second new-hire file $second"
[ "$second" != "$file" ] || fail "the second run wrote over the first run's file $file"
expect "the second file" "$(cat "$second")" ""

finish "the demo's new hires"
