#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each for $VOSK_FUZZ_SECONDS seconds (default 90) on a working corpus seeded
# from the project's files in a temporary folder, so the source tree gains nothing. A finding (a
# crash, a sanitizer report, a timeout, running out of memory) fails the script; libFuzzer's
# reproducer file is kept in build-fuzz/findings/. Usage: scripts/fuzz.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${VOSK_FUZZ_SECONDS:-90}
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$root"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "== installing clang for the fuzz build"
  if [ "$(id -u)" = 0 ]; then apt-get install -y -q clang >/dev/null; else sudo apt-get install -y -q clang >/dev/null; fi
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
targets=(fuzz_sql_parser fuzz_script_parser fuzz_property_block fuzz_registry_file)
echo "== configuring the fuzz build in build-fuzz (clang)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSK_FUZZ=ON \
  -DVOSK_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
echo "== building the fuzz targets with $jobs jobs"
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{sql,script,property,registry} build-fuzz/findings
cp db/schema/*.sql db/demo/*.sql "$work/sql/"
find examples db/demo tests -name '*.vbs' -exec cp {} "$work/script/" \;
cp fuzz/corpus/property/* "$work/property/"
cp fuzz/corpus/registry/* "$work/registry/"
declare -A corpus=([fuzz_sql_parser]=sql [fuzz_script_parser]=script [fuzz_property_block]=property
                   [fuzz_registry_file]=registry)
failed=0
for t in "${targets[@]}"; do
  echo "== $t for ${seconds}s"
  if ! build-fuzz/bin/"$t" "$work/${corpus[$t]}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" \
      >"$work/$t.log" 2>&1; then
    echo "FAIL: $t found a fault; the reproducer is in build-fuzz/findings/ (last lines of its log:)"
    tail -n 40 "$work/$t.log"
    failed=1
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$work/$t.log" | tail -n 1 || true
  fi
done
exit $failed
