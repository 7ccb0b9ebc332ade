#!/usr/bin/env bash
# The demo's year pays each payroll on its own processing day, so each NACHA file is dated that
# day: the header's creation date (positions 24-29) is the second banking day before the check
# date, and the files of one day take the file ID modifiers A, B, ... (position 34) in turn.
# Stated by hand from the 2024 calendar: the semi-monthly payroll of Monday 15 January (Martin
# Luther King Jr. Day) is processed on Thursday 11 January; the two payrolls of Friday 31 May on
# Wednesday 29 May, as A and B; the biweekly one of Friday 29 November, after Thanksgiving on the
# 28th, on Tuesday 26 November; the year's last, Tuesday 31 December, on Friday 27 December.
# Then, for every file: its row names a file in this test's own home, and no day has a modifier
# twice. With "pg" as the third argument on the server's copy of the year (fixture demo_year_pg).
# Usage: year_files_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo_year_files "${3:-}"
use_demo_year "${3:-}"

header() {  # header CALENDAR: creation date and file ID modifier of its NACHA file
  local file
  file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = '$1'")
  [ -f "$file" ] || { echo "no file ($file)"; return; }
  head -c 34 "$file" | cut -c24-29,34
}
while read -r calendar want; do
  expect "the NACHA file of $calendar" "$(header "$calendar")" "$want"
done <<'ROWS'
DEMO-S-2024-01 240111A
DEMO-B-2024-11 240529A
DEMO-S-2024-10 240529B
DEMO-B-2024-24 241126A
DEMO-S-2024-24 241227A
ROWS

files=$(sql "SELECT achFileName FROM CAchTransfersFile")
expect "NACHA files of the year" "$(grep -c . <<<"$files")" 50
outside=$(grep -vc "^$home/" <<<"$files")
expect "files named outside this home" "$outside" 0
dates=$(while read -r file; do head -c 34 "$file" | cut -c24-29,34; echo; done <<<"$files" | sort)
expect "a day's modifier taken twice" "$(uniq -d <<<"$dates")" ""
finish "the demo's year's NACHA file dates"
