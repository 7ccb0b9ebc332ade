#!/usr/bin/env bash
# Builds the sanitizer preset (address and undefined behaviour, warnings as errors) into
# build-asan/ and runs tests in it; a report fails the test that made it. Usage:
# scripts/sanitize.sh [--year|--all]. Without an option it runs the paycheck, payroll-step,
# quarterly and state wage file and demo payroll tests and the tests of the platform layers (SQL
# engine, script language, COM, registry, type libraries, database schema); under scripts/pg.sh run
# their server tests run too. --year runs the demo's year (built, filed undisturbed, and its
# quarters and year end filed) beside that subset, and --all (or VOSK_SANITIZE_ALL=1) the whole
# suite, the demo's year with it; both on SQLite and, beside a throwaway PostgreSQL cluster as
# scripts/test.sh runs one (or the server $VOSK_PG names), on PostgreSQL. The whole suite takes
# about 40 minutes even on a 15-processor machine (docs/build.md has the figures), too long
# beside the rest of CI, so CI runs --year there (.ci/run). $VOSK_JOBS sets the parallel builds
# and $VOSK_TEST_JOBS the tests run at once (default: 8 for --year and --all, as measured, and as
# many as the builds for the subset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
test_jobs=${VOSK_TEST_JOBS:-}
mode=subset
[ "${VOSK_SANITIZE_ALL:-0}" = 1 ] && mode=all
for arg in "$@"; do
  case $arg in
    --all) mode=all ;;
    --year) mode=year ;;
    *) echo "usage: scripts/sanitize.sh [--year|--all]" >&2; exit 2 ;;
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
platform='db_schema|kvtmisc|taxengine|voskole|activation|atl|com|mfc|registry|script|sql|typelib|sample_server|midl|regsvr'
subset="paycheck|procpayroll|^(quarterly|statewage)_.*_tests\$|recalculation|taxes|demo_payroll\$|^($platform)_tests\$|^script_loop_conditions\$"
# The demo's year: built, filed undisturbed, and its quarters and year end filed, on both back ends.
year='^demo_year_(setup|reference|end)(_pg)?$'
pg_run=()
if [ "$mode" = subset ]; then
  test_jobs=${test_jobs:-$jobs}
  echo "== running the paycheck, payroll-step, quarterly, state wage and platform tests in the sanitizer build"
  ctest_args=(-R "$subset")
else
  # Eight tests at once, as measured: the sanitized processes and the demo's years at once take
  # several times an ordinary run's memory.
  test_jobs=${test_jobs:-8}
  # The server tests beside a throwaway cluster, as scripts/test.sh runs them (skipped where
  # PostgreSQL cannot be had), unless $VOSK_PG names a server.
  if [ -z "${VOSK_PG:-}" ] && [ "${VOSK_PG_TESTS:-1}" != 0 ] && bash "$root/scripts/pg.sh" available; then
    pg_run=(env VOSK_PG_OPTIONAL=1 bash "$root/scripts/pg.sh" run)
  fi
  if [ "$mode" = all ]; then
    echo "== running the whole suite in the sanitizer build, $test_jobs at once"
    ctest_args=()
  else
    echo "== running the demo's year and the paycheck, payroll-step, quarterly, state wage and platform tests in the sanitizer build, $test_jobs at once"
    ctest_args=(-R "$subset|$year")
  fi
fi
${pg_run[@]+"${pg_run[@]}"} ctest --output-on-failure -j "$test_jobs" ${ctest_args[@]+"${ctest_args[@]}"} || status=$?
tested=$((SECONDS - started))
echo "== sanitizer build $((built / 60)) min $((built % 60)) s with $jobs jobs, tests $((tested / 60)) min $((tested % 60)) s with $test_jobs at once; load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
exit "$status"
