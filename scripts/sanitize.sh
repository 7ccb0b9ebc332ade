#!/usr/bin/env bash
# Builds the sanitizer preset (address and undefined behaviour, warnings as errors) into
# build-asan/ and runs tests in it; a report fails the test that made it. Usage:
# scripts/sanitize.sh [--all]. Without --all it runs the paycheck, payroll-step, quarterly and
# state wage file and demo payroll tests and the tests of the platform layers (SQL engine, script
# language, COM, registry, type libraries, database schema). --all (or VOSK_SANITIZE_ALL=1) runs
# the whole suite, the demo's year with it, on SQLite and, beside a throwaway PostgreSQL cluster
# as scripts/test.sh runs one (or the server $VOSK_PG names), on PostgreSQL: on this project's
# 15-processor machine, shared and loaded 2 to 3 times over, the build took 14 min 25 s at 5 jobs
# and the whole suite 40 min 29 s at 8 tests at once (tests/README.md has the figures), so CI runs
# it where it has 12 processors or more and the subset on smaller machines (.ci/run). Under
# scripts/pg.sh run the subset's server tests run too. $VOSK_JOBS sets the parallel builds and
# $VOSK_TEST_JOBS the tests run at once (default: 8 for the whole suite, as measured, and as many
# as the builds for the subset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
test_jobs=${VOSK_TEST_JOBS:-}
all=${VOSK_SANITIZE_ALL:-0}
for arg in "$@"; do
  case $arg in
    --all) all=1 ;;
    *) echo "usage: scripts/sanitize.sh [--all]" >&2; exit 2 ;;
  esac
done
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cd "$root"
echo "== configuring the sanitizer build in build-asan"
cmake --preset asan "${launcher[@]}" >/dev/null
echo "== building the sanitizer build with $jobs jobs"
started=$SECONDS
cmake --build --preset asan -j "$jobs"
built=$((SECONDS - started))
cd build-asan
# The ACH file tests check their files with outside validators that scripts/test.sh installs into
# its build folder: the same pinned packages go into this one (a failure is reported by those tests).
ach_lock=$root/tests/procpayroll/taxmoney/ach/validators
if command -v npm >/dev/null 2>&1 && { ! cmp -s "$ach_lock/package-lock.json" ach-validators/package-lock.json \
     || [ ! -d ach-validators/node_modules/achkit ] || [ ! -d ach-validators/node_modules/node-x12 ]; }; then
  echo "== installing the ACH file validators into build-asan/ach-validators"
  mkdir -p ach-validators
  cp "$ach_lock/package.json" "$ach_lock/package-lock.json" ach-validators/
  (cd ach-validators && npm ci --no-audit --no-fund --silent) \
    || echo "== the ACH file validators could not be installed: the ACH file tests will fail"
fi
# intercept_tls_get_addr=0: see tests/examples/sanitizer.sh.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
status=0
started=$SECONDS
if [ "$all" = 1 ]; then
  # Eight tests at once, as measured: the sanitized processes and the demo's years at once take
  # several times an ordinary run's memory.
  test_jobs=${test_jobs:-8}
  # The server tests beside a throwaway cluster, as scripts/test.sh runs them (skipped where
  # PostgreSQL cannot be had), unless $VOSK_PG names a server.
  pg_run=()
  if [ -z "${VOSK_PG:-}" ] && [ "${VOSK_PG_TESTS:-1}" != 0 ] && bash "$root/scripts/pg.sh" available; then
    pg_run=(env VOSK_PG_OPTIONAL=1 bash "$root/scripts/pg.sh" run)
  fi
  echo "== running the whole suite in the sanitizer build, $test_jobs at once"
  ${pg_run[@]+"${pg_run[@]}"} ctest --output-on-failure -j "$test_jobs" || status=$?
else
  test_jobs=${test_jobs:-$jobs}
  echo "== running the paycheck, payroll-step, quarterly, state wage and platform tests in the sanitizer build"
  platform='db_schema|kvtmisc|taxengine|voskole|activation|atl|com|mfc|registry|script|sql|typelib|sample_server|midl|regsvr'
  ctest --output-on-failure -j "$test_jobs" \
    -R "paycheck|procpayroll|^(quarterly|statewage)_.*_tests\$|recalculation|taxes|demo_payroll\$|^($platform)_tests\$|^script_loop_conditions\$" ||
    status=$?
fi
tested=$((SECONDS - started))
echo "== sanitizer build $((built / 60)) min $((built % 60)) s with $jobs jobs, tests $((tested / 60)) min $((tested % 60)) s with $test_jobs at once; load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
exit "$status"
