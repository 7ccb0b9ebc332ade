#!/usr/bin/env bash
# The demo's year killed during its third quarter and run again (year_kill_test.sh, the fixture
# demo_year_killed) printed what an undisturbed year prints (the paid year's copy filed by
# examples/year.sh, the fixture demo_year_reference), with the same files: the quarters' wage
# files, the forms, the EFW2 file, the new hires and every payroll's NACHA file, byte for byte.
# With "pg" the same of the server's runs (the fixtures' _pg twins; skipped, 77, without a server).
# Usage: year_kill_same_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_kill_same "$backend"
source "$src/tests/demo/year_reference.sh"
undisturbed_year $backend
killed=$build/test-home/demo_year_kill${backend:+_$backend}
[ -f "$killed/again.out" ] ||
  setup_failed "the run after the kill is not in $killed (the test needs the fixture demo_year_killed${backend:+_$backend})"

expect_undisturbed "$killed" "$killed/again.out" "the run after the kill"

finish "the demo's year killed and run again is an undisturbed year${backend:+ ($backend)}"
