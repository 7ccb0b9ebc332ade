#!/usr/bin/env bash
# Builds the sanitizer preset (address and undefined behaviour, warnings as errors) into
# build-asan/ and runs in it the paycheck, payroll-step, quarterly and state wage file and demo
# payroll tests and the tests of the platform layers (SQL engine, script language, COM, registry, type libraries, database schema): a
# report fails the test that made it. Usage: scripts/sanitize.sh [--all]. --all (or
# VOSK_SANITIZE_ALL=1) runs the whole suite instead, which runs there with no report: on a busy
# shared 8-core machine the build of all but the employee tests took 34 minutes at 4 jobs, the
# employee tests 30 minutes at 3 jobs, the components' tests 11 and the demo tests (each loads and
# pays the demo company several times) up to 9 each at 4 jobs, so CI, with the ordinary build and
# suite in its 90 minutes, keeps to the subset. Under scripts/pg.sh run the server tests run too.
# $VOSK_JOBS sets the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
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
cmake --build --preset asan -j "$jobs"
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
if [ "$all" = 1 ]; then
  echo "== running the whole suite in the sanitizer build"
  ctest --output-on-failure -j "$jobs"
else
  echo "== running the paycheck, payroll-step, quarterly, state wage and platform tests in the sanitizer build"
  platform='db_schema|kvtmisc|taxengine|voskole|activation|atl|com|mfc|registry|script|sql|typelib|sample_server|midl|regsvr'
  ctest --output-on-failure -j "$jobs" \
    -R "paycheck|procpayroll|^(quarterly|statewage)_.*_tests\$|recalculation|taxes|demo_payroll\$|^($platform)_tests\$|^script_loop_conditions\$"
fi
