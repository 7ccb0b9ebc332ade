#!/usr/bin/env bash
# The demo's W-2 year end over its whole 2024: on a copy of the demo's year of payrolls (the CTest
# fixture demo_year, every 2024 payroll paid in check-date order), the checks of
# demo_yearend_checks.sh: every W-2 employee paid in 2024 gets one record whose federal boxes and
# box 12 D equal his pay history to the cent, the contractor none; a second Original run changes
# nothing; a new last name gives one correction, a new address alone none and one reissued
# statement. With "pg" as the third argument on the server's copy of the year (fixture
# demo_year_pg; skipped, 77, without a server).
# Usage: demo_year_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" yearend_demo_year "${3:-}"
use_demo_year "${3:-}"
source "$src/tests/procpayroll/yearend/demo_yearend_checks.sh"

demo_yearend_checks

finish "the demo's W-2 year end over its whole 2024"
