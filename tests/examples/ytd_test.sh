#!/usr/bin/env bash
# The year-to-date totals the demo prints after its last payroll, on an existing build in a
# private runtime home: every employee's line of every code equals the amounts of that code summed
# from the committed history of the year by one query, and the history has no code of an employee
# the printout leaves out.
# Usage: ytd_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo_ytd

run_demo "$out"

# The printout: "Year-to-date totals of DEMO as of YYYY-MM-DD:", then per employee an
# "Employee ID: name" line and one "    det code [hours h] amount" line per code (the code cut to
# six letters), as "id det code amount" lines.
asof=$(sed -n 's/^Year-to-date totals of DEMO as of \([0-9-]*\):$/\1/p' "$out")
[ -n "$asof" ] || fail "the command printed no year-to-date totals"
year=${asof%%-*}
printed=$(sed -n '/^Year-to-date totals of DEMO/,/^runtime home/p' "$out" | awk '
  /^Employee / { id = $2; sub(":", "", id); next }
  /^    [A-Z] / && id != "" { gsub(",", ""); printf "%s %s %s %.2f\n", id, $1, $2, $NF }' | sort)
[ -n "$printed" ] || fail "the year-to-date totals name no code"

# The same figures from the history of the year, in one query.
stored=$("$build/bin/vosk-sql" -e "SELECT LTRIM(RTRIM(h.id)), d.det, LEFT(d.detCode, 6), SUM(d.amount)
    FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
    WHERE h.co = 'DEMO' AND h.checkDate >= '$year-01-01' AND h.checkDate < '$((year + 1))-01-01'
    GROUP BY h.id, d.det, d.detCode" | tail -n +2 |
  awk -F'\t' '{ printf "%s %s %s %.2f\n", $1, $2, $3, $4 }' | sort)
[ -n "$stored" ] || fail "no history of $year"
[ "$printed" = "$stored" ] || fail "the year-to-date totals differ from the history of $year:
$(diff <(echo "$printed") <(echo "$stored"))"

finish "year-to-date totals equal the history of $year ($(wc -l <<<"$printed") codes)"
