#!/usr/bin/env bash
# The demo's year with a further worker from another shell (year_worker_test.sh, the fixture
# demo_year_worked): each job line of the further worker's log is stamped with its job's clock,
# every one a processing day of the year's payrolls, a month's new-hire day or the year end's day,
# and the year printed what an undisturbed year prints (the paid year's copy filed by
# examples/year.sh, the fixture demo_year_reference), with the same files: the quarters' wage
# files, the forms, the EFW2 file, the new hires and every payroll's NACHA file, byte for byte.
# With "pg" the same of the server's runs (the fixtures' _pg twins; skipped, 77, without a
# server).
# Usage: year_worker_same_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_worker_same "$backend"
source "$src/tests/demo/year_reference.sh"
undisturbed_year $backend
shared=$build/test-home/demo_year_worker${backend:+_$backend}
[ -f "$shared/shared.out" ] ||
  setup_failed "the year with a further worker is not in $shared (the test needs the fixture demo_year_worked${backend:+_$backend})"

# The further worker ran each job with the clock it was queued with: a payroll's processing day, a
# month's new-hire day (the month's file job, queued by the new-hire step of that day), or the year
# end's day for the jobs its steps queued. The days are the year's own, as it printed them.
days=$(awk '/^DEMO-[BSX]-2024-[0-9]+ / { print $3 } /^2024-[0-9][0-9] +new hires / { print $4 }' "$home/reference.out" |
  sort -u; echo 2025-01-15)
[ "$(grep -cE '^2024-[0-9]{2} +new hires ' "$home/reference.out")" = 12 ] ||
  setup_failed "the undisturbed year's output has no new-hire day of each month" "$home/reference.out"
expect "the further worker's jobs run on a day that is no payroll's processing day, no month's new-hire day nor the year end's" \
  "$(grep -E '^[0-9-]+ [0-9:]+ job ' "$shared"/year-worker-*.log | awk '{ print $1 }' | sort -u | grep -vxF "$days")" ""

expect_undisturbed "$shared" "$shared/shared.out" "the year with a further worker"

finish "the demo's year with a further worker is an undisturbed year${backend:+ ($backend)}"
