#!/usr/bin/env bash
# The paid year filed undisturbed, once for the tests that compare a year run in another way with
# it: examples/year.sh on a copy of the fixture demo_year (with "pg" of demo_year_pg on the
# PostgreSQL server VOSK_PG names; skipped, 77, without a server) in the home
# build/test-home/demo_year_reference (or demo_year_reference_pg), its output in reference.out
# there and its files in the home's output/. year_reference.sh reads them (undisturbed_year).
# Usage: year_undisturbed.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
backend=${3:-}
source "$src/tests/lib/home.sh" demo_year_reference "$backend"
use_demo_year $backend
bash "$src/examples/year.sh" >"$home/reference.out" 2>"$home/reference.err" ||
  setup_failed "the undisturbed year could not be filed" "$home/reference.err"
finish "the undisturbed year${backend:+ ($backend)}"
