#!/usr/bin/env bash
# The recalculation of taxable wages on the demo's history, with the real employee and paycheck
# objects, on an existing build in a private runtime home:
#   1. recalculated, the history keeps every tax line's taxable wages (hours), subject wages (rate)
#      and tax (amount), and the year-to-date rows equal the history of the year summed by code;
#   2. with a tax that has no table for the year put on the last employee with history, the
#      recalculation fails in its second pass after the other employees' checks were recalculated
#      and saved: the job fails, and the history and the year-to-date rows are exactly as before.
# Usage: recalc_demo_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" recalc_demo

run_demo "$out"

taxes() {
  sql "SELECT h.id, CONVERT(varchar, h.checkDate, 112), d.detCode, CAST(d.hours AS varchar), CAST(d.rate AS varchar),
           CAST(d.amount AS varchar)
       FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
       WHERE h.co = 'DEMO' AND d.det = 'T' ORDER BY h.id, h.checkDate, d.detCode, d.subTrans"
}
ytd() {
  sql "SELECT ID, year, det, detCode, CAST(ahours AS varchar), CAST(ataxable AS varchar), CAST(aamount AS varchar)
       FROM EYtd WHERE co = 'DEMO' ORDER BY ID, year, det, detCode"
}

year=$(sql "SELECT MAX(YEAR(checkDate)) FROM EPayHist WHERE co = 'DEMO'")
[ -n "$year" ] || fail "the demo has no history"
before=$(taxes)
[ -n "$before" ] || fail "the demo's history has no tax lines"

# 1. The recalculation reproduces the history.
if ! "$build/bin/vosk-job" --plain VoskProcPayroll.RecalcTaxables co=DEMO "year=$year" >"$out" 2>&1; then
  cat "$out" >&2
  fail "the recalculation failed"
fi
grep -q 'title   Update YTD' "$out" || fail "the recalculation did not rebuild the year-to-date rows"
after=$(taxes)
[ "$before" = "$after" ] || fail "the recalculation changed the history's taxes:
$(diff <(echo "$before") <(echo "$after"))"
summed=$(sql "SELECT h.id, YEAR(h.checkDate), d.det, d.detCode, CAST(SUM(d.amount) AS varchar)
    FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
    WHERE h.co = 'DEMO' AND d.det IN ('E', 'D', 'T') AND YEAR(h.checkDate) = $year
    GROUP BY h.id, YEAR(h.checkDate), d.det, d.detCode ORDER BY h.id, d.det, d.detCode")
stored=$(sql "SELECT ID, year, det, detCode, CAST(CAST(aamount AS money) AS varchar) FROM EYtd
    WHERE co = 'DEMO' AND year = $year ORDER BY ID, det, detCode")
[ "$summed" = "$stored" ] || fail "the year-to-date rows differ from the history of $year:
$(diff <(echo "$summed") <(echo "$stored"))"

# 2. A failure in the middle of the second pass takes the company's work back.
last=$(sql "SELECT MAX(id) FROM EPayHist WHERE co = 'DEMO'")
ytdBefore=$(ytd)
"$build/bin/vosk-sql" -e "INSERT INTO STaxCode (tcode, description, taxType, defaultPriority) VALUES ('NOTAB', 'No table', 'ER', 90)
INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('NOTAB', '2000-01-01')
INSERT INTO CTax (co, tcode, startDate, description, priority, taxCodeSlot, employeeTax) VALUES ('DEMO', 'NOTAB', '2000-01-01', 'No table', 90, 0, 0)
INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES ('DEMO', '$last', 'NOTAB', 'N/A', '2000-01-01', '2100-12-31')" >/dev/null ||
  fail "the tax without a table could not be added"
if "$build/bin/vosk-job" --plain VoskProcPayroll.RecalcTaxables co=DEMO "year=$year" >"$out" 2>&1; then
  fail "the recalculation succeeded although employee $last's tax has no table"
fi
grep -q 'Cannot Recalc Taxables' "$out" || { cat "$out" >&2; fail "no paycheck failed its recalculation"; }
grep -q 'are left as they were' "$out" || fail "the failure does not say the company was left as it was"
[ "$(taxes)" = "$before" ] || fail "the failed recalculation changed the history:
$(diff <(echo "$before") <(taxes))"
[ "$(ytd)" = "$ytdBefore" ] || fail "the failed recalculation changed the year-to-date rows:
$(diff <(echo "$ytdBefore") <(ytd))"

finish "recalculation of DEMO's $year history: taxes unchanged, year to dates rebuilt; a failure left both as they were"
