#!/usr/bin/env bash
# Builds a fresh database in the runtime home ($VOSK_HOME, else ~/.vosk) from the schema, loads
# the demo company into it and registers the outside components there.
# Usage: db/demo/load-demo.sh [build-dir]      (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
home=${VOSK_HOME:-$HOME/.vosk}
mkdir -p "$home"
export VOSK_HOME=$home
"$build/bin/vosk-sql" --create "$home/vosk.db" >/dev/null
"$build/bin/vosk-sql" "$root/db/demo/demo.sql" >/dev/null
"$build/bin/vosk-regsvr" -s "$build/lib/libvosk_system.so" "$build/lib/libvosk_company.so" \
    "$build/lib/libvosk_help.so" "$build/lib/libvosk_vuvevevaderiz.so"
echo "demo company DEMO loaded into $home/vosk.db"
