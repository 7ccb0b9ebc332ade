#!/usr/bin/env bash
# Builds a fresh database in the runtime home ($VOSK_HOME, else $XDG_DATA_HOME/vosk or
# ~/.local/share/vosk, as the programs find it) from the schema, loads the demo company into it and
# registers the outside components and the employee server there.
# Usage: db/demo/load-demo.sh [build-dir]      (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
if [ -n "${VOSK_HOME:-}" ]; then
  home=$VOSK_HOME
elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  home=$XDG_DATA_HOME/vosk
else
  home=$HOME/.local/share/vosk
fi
mkdir -p "$home"
export VOSK_HOME=$home
"$build/bin/vosk-sql" --create "$home/vosk.db" >/dev/null
"$build/bin/vosk-sql" "$root/db/demo/demo.sql" >/dev/null
"$build/bin/vosk-regsvr" -s "$build/lib/libvosk_system.so" "$build/lib/libvosk_company.so" \
    "$build/lib/libvosk_help.so" "$build/lib/libvosk_vuvevevaderiz.so" "$build/lib/libVoskEmployee.so"
echo "demo company DEMO loaded into $home/vosk.db"
