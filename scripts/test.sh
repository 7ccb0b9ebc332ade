#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [build-dir]
# The build directory is the argument, else $VOSK_BUILD, else build/; $VOSK_JOBS sets the number
# of parallel build jobs (default: the number of processors) and $VOSK_TEST_JOBS the number of
# tests run at once (default: half as many again as VOSK_JOBS). Safe to run again: the build is
# incremental and the tests make their own runtime homes inside the build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VOSK_BUILD:-$root/build}}
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Many tests spend much of their time waiting rather than computing (job workers looking at the
# queue, a payroll day's chain followed step by step, the PostgreSQL server): with 8 tests on 8
# processors the tests' own processes kept them about half busy, and 12 tests at once finished
# the suite sooner.
test_jobs=${VOSK_TEST_JOBS:-$(( jobs + (jobs + 1) / 2 ))}
# A compiler cache, where the machine has one, makes rebuilds in other checkouts of the same
# sources cheap; paths below the checkout are hashed relative to it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# --- PostgreSQL: the server back end's tests run beside a throwaway cluster (scripts/pg.sh),
# stopped when ctest ends, also on failure. A server named by $VOSK_PG is used as it is;
# VOSK_PG_TESTS=0 leaves them out. Where PostgreSQL cannot be had they report themselves skipped.
pg_run=()
if [ -z "${VOSK_PG:-}" ] && [ "${VOSK_PG_TESTS:-1}" != 0 ]; then
  if bash "$root/scripts/pg.sh" available || { bash "$root/scripts/pg.sh" install && bash "$root/scripts/pg.sh" available; }; then
    pg_run=(env VOSK_PG_OPTIONAL=1 bash "$root/scripts/pg.sh" run)
  else
    echo "== PostgreSQL cannot be installed or run here: its tests are skipped"
  fi
fi
# --- end PostgreSQL
echo "== configuring in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
echo "== building with $jobs jobs"
started=$SECONDS
cmake --build "$build" -j "$jobs"
built=$((SECONDS - started))
# -- ACH file tests: their outside validators (Node from Debian, the npm packages pinned by the
# lock file) go into the build folder, never the source tree. A failure here is reported, and the
# ACH file tests then fail naming what is missing.
ach_lock=$root/tests/procpayroll/taxmoney/ach/validators
ach_validators=$build/ach-validators
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm \
    || echo "== Node and npm could not be installed: the ACH file tests will fail"
fi
if ! cmp -s "$ach_lock/package-lock.json" "$ach_validators/package-lock.json" \
   || [ ! -d "$ach_validators/node_modules/achkit" ] || [ ! -d "$ach_validators/node_modules/node-x12" ]; then
  echo "== installing the ACH file validators into $ach_validators"
  mkdir -p "$ach_validators"
  cp "$ach_lock/package.json" "$ach_lock/package-lock.json" "$ach_validators/"
  (cd "$ach_validators" && npm ci --no-audit --no-fund --silent) \
    || echo "== the ACH file validators could not be installed: the ACH file tests will fail"
fi
# -- end of the ACH file tests' block
echo "== running the tests"
cd "$build"
status=0
started=$SECONDS
${pg_run[@]+"${pg_run[@]}"} ctest --output-on-failure -j "$test_jobs" || status=$?
tested=$((SECONDS - started))
# How long each half took, and the machine's load at the end (the 1, 5 and 15 minute averages):
# the setup times of the README are read from these lines.
echo "== build $((built / 60)) min $((built % 60)) s with $jobs jobs, tests $((tested / 60)) min $((tested % 60)) s with $test_jobs at once; load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
# The slowest compile of the build, from ninja's log (end - start of each object's latest compile;
# one the compiler cache answered counts its short time). A clean build should have none over 60 s.
awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { t[$4] = $2 - $1 }
  END { for (o in t) if (t[o] > m) { m = t[o]; s = o }
        if (s != "") printf "== slowest object of the build: %s, %.1f s\n", s, m / 1000 }' .ninja_log || true
exit "$status"
