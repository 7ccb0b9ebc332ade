#!/usr/bin/env bash
# Sets up a runnable installation and runs the main job:
#   1. installs the build tools if any is missing (scripts/install-deps.sh), configures and builds
#      the programs and servers (incrementally),
#   2. registers the servers into the runtime home and creates the demo database there afresh,
#   3. runs examples/hire.vbs, which hires three employees into the demo company and prints them,
#   4. says where the home and the database are.
#
# Usage: scripts/demo.sh
# Environment:
#   VOSK_BUILD     build directory (default: build/ in the repository)
#   VOSK_HOME      runtime home (default: $XDG_DATA_HOME/vosk or ~/.local/share/vosk)
#   VOSK_JOBS      parallel build jobs (default: the number of processors)
#   VOSK_NO_BUILD  set to 1 to skip step 1 and use the build directory as it is
#
# Every run recreates the demo database, so it can be run again at any time, and an interrupted
# run is mended by the next one: the build is incremental, the registry is rewritten atomically
# and the database is built beside the old one and renamed into place only when complete.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOSK_BUILD:-$root/build}
jobs=${VOSK_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ -n "${VOSK_HOME:-}" ]; then
  home=$VOSK_HOME
elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  home=$XDG_DATA_HOME/vosk
else
  home=$HOME/.local/share/vosk
fi
mkdir -p "$home"
home=$(cd "$home" && pwd)
export VOSK_HOME=$home

# What the demo needs: the tools and the in-process servers (the tests are not built here).
targets=(vosk-sql vosk-regsvr vosk-script vosk-job vosk_system vosk_company vosk_help vosk_vuvevevaderiz VoskEmployee
         VoskProcPayroll)

if [ "${VOSK_NO_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
  echo "== configuring in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  echo "== building the programs and servers with $jobs jobs (the first build takes several minutes)"
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

bash "$root/db/demo/load-demo.sh" "$build"

echo "== running the main job: examples/hire.vbs"
status=0
"$build/bin/vosk-script" "$root/examples/hire.vbs" || status=$?

echo
echo "runtime home: $home"
echo "database:     $home/vosk.db"
if [ "$status" -ne 0 ]; then
  echo "demo: the main job failed (exit code $status)" >&2
  exit "$status"
fi
