#!/usr/bin/env bash
# The demo company's year, built once for the tests that start from it: `scripts/demo.sh year`
# stopped after its payrolls (the hires, then every 2024 payroll of both calendars and the
# year-end bonus payroll in check-date order, each on its own processing day, through job workers,
# with the summer raise and the autumn resignation; no wage files and no year end, which the tests
# run on their copies) in the home build/test-home/demo_year, or with "pg" in
# build/test-home/demo_year_pg on the PostgreSQL server VOSK_PG names, in its database
# vosk_demo_year (skipped, 77, without a server). A test uses it through `use_demo_year`
# (tests/lib/home.sh), which copies it into the test's own home, so no test changes it.
# It checks what the year must have done: every 2024 payroll of the calendars processed (51), one
# NACHA file each, no job failed.
# Usage: year_setup.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo_year "${3:-}" vosk_demo_year
unset VOSK_DEMO_CHAIN VOSK_CLOCK VOSK_DEMO_YEAR

# The year end is left to the tests that run it on their copies (VOSK_DEMO_YEAR=payrolls).
if ! VOSK_DEMO_YEAR=payrolls bash "$src/scripts/demo.sh" year >"$home/year.out" 2>"$home/year.err"; then
  tail -40 "$home/year.err" >&2
  setup_failed "the demo's year failed" "$home/year.out"
fi

expect "2024 payrolls not processed" \
  "$(sql "SELECT COUNT(*) FROM CCalendar WHERE co = 'DEMO' AND calendarId NOT LIKE 'DEMO-W-%'
           AND checkDate BETWEEN '2024-01-01' AND '2024-12-31' AND status <> 'Processed'")" 0
expect "2024 payrolls processed" \
  "$(sql "SELECT COUNT(*) FROM CCalendar WHERE co = 'DEMO' AND calendarId NOT LIKE 'DEMO-W-%'
           AND checkDate BETWEEN '2024-01-01' AND '2024-12-31' AND status = 'Processed'")" 51
expect "payrolls without a NACHA file" \
  "$(sql "SELECT COUNT(*) FROM CCalendar c WHERE c.co = 'DEMO' AND c.calendarId NOT LIKE 'DEMO-W-%'
           AND c.checkDate BETWEEN '2024-01-01' AND '2024-12-31' AND c.calendarId <> 'DEMO-B-2024-01'
           AND NOT EXISTS (SELECT 1 FROM CAchTransfersFile f WHERE f.achBatch = c.calendarId)")" 0
expect "failed jobs" "$(sql "SELECT COUNT(*) FROM SJob WHERE state = 'failed'")" 0
finish "the demo's year"
