#!/usr/bin/env bash
# Registers the outside components and the employee server in the runtime home ($VOSK_HOME, else
# $XDG_DATA_HOME/vosk or ~/.local/share/vosk, as the programs find it), then builds a fresh
# database from the schema, loads the demo company into it and puts it in place as the home's
# vosk.db.
# With VOSK_DSN a PostgreSQL connection text ("Driver=PostgreSQL;Server=…;Database=…;…") the
# database is made afresh on that server instead (dropped when it exists) and named as the home's
# data source "Vosk", so every program of the home works on it; a run without it names vosk.db
# again.
# Usage: db/demo/load-demo.sh [build-dir]      (default: build/)
#
# Safe to run again, and safe to interrupt: the new database is built in a file of its own beside
# vosk.db and renamed over it only when it is complete, so an interrupted run leaves the previous
# database (or none) and never a half-loaded one; leftovers of an interrupted run are removed by
# the next. Registration rewrites the home's registry file atomically.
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
home=$(cd "$home" && pwd)
export VOSK_HOME=$home
db=$home/vosk.db

for tool in vosk-sql vosk-regsvr; do
  if [ ! -x "$build/bin/$tool" ]; then
    echo "load-demo: $build/bin/$tool is missing; build first (scripts/demo.sh does)" >&2
    exit 1
  fi
done

# Whether process $1 still runs. A killed process stays a zombie until it is reaped, and
# `kill -0` answers yes for a zombie: its state in /proc tells the two apart.
alive() {
  if [ -r "/proc/$1/stat" ]; then
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
  else
    kill -0 "$1" 2>/dev/null
  fi
}

# Leftovers of an interrupted run: databases under construction (with their logs) and registry
# rewrites whose writer is gone. The first number in the name is the writer's process.
for f in "$db".demo-* "$db".building-* "$home"/registry.txt.tmp.*; do
  [ -e "$f" ] || continue
  owner=${f#"$db".}
  owner=${owner#"$home"/registry.txt.tmp.}
  owner=${owner#demo-}
  owner=${owner#building-}
  owner=${owner%%[!0-9]*}
  if [ -z "$owner" ] || ! alive "$owner"; then rm -f "$f"; fi
done

echo "== registering the servers in $home"
"$build/bin/vosk-regsvr" -s "$build/lib/libvosk_system.so" "$build/lib/libvosk_company.so" \
    "$build/lib/libvosk_help.so" "$build/lib/libvosk_vuvevevaderiz.so" "$build/lib/libVoskEmployee.so" \
    "$build/lib/libVoskProcPayroll.so"

demo_files=(demo.sql taxes.sql service-bureau.sql payroll-chain.sql quarterly.sql efile.sql newhire.sql)
server=
if [[ "${VOSK_DSN:-}" == *=* ]] && [[ "${VOSK_DSN,,}" == *driver=postgresql* ]]; then
  server=$VOSK_DSN
fi
if [ -n "$server" ]; then
  # A server's database is made in place: the programs do not see it until the home names it.
  echo "== creating the demo database (schema, then the demo company)"
  "$build/bin/vosk-sql" --home-source ""
  out=$("$build/bin/vosk-sql" --create "$server" 2>&1) || { echo "$out" >&2; exit 1; }
  for f in "${demo_files[@]}"; do
    "$build/bin/vosk-sql" --connect "$server" "$root/db/demo/$f" >/dev/null
  done
  rm -f "$db" "$db-wal" "$db-shm" "$db-journal"
  "$build/bin/vosk-sql" --home-source "$server"
  echo "demo company DEMO loaded into the server's database $(printf '%s' "$server" | sed 's/;[Pp][Ww][Dd]=[^;]*//')"
  exit 0
fi

echo "== creating the demo database (schema, then the demo company)"
temp=$db.demo-$$
trap 'rm -f "$temp" "$temp-wal" "$temp-shm" "$temp-journal"' EXIT
out=$("$build/bin/vosk-sql" --create "$temp" 2>&1) || { echo "$out" >&2; exit 1; }
for f in "${demo_files[@]}"; do
  "$build/bin/vosk-sql" --connect "Driver=SQLite;Database=$temp" "$root/db/demo/$f" >/dev/null
done
# The loader's connection is closed, so the file is whole; a log left beside the old database
# belongs to that database and must not be replayed into the new one.
rm -f "$temp-wal" "$temp-shm" "$db-wal" "$db-shm" "$db-journal"
mv -f "$temp" "$db"
trap - EXIT
# The home's "Vosk" is its vosk.db (a run on a server named that server's database).
"$build/bin/vosk-sql" --home-source ""
echo "demo company DEMO loaded into $db"
