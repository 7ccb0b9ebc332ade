#!/usr/bin/env bash
# The main command's payroll day (scripts/demo.sh) on the PostgreSQL server VOSK_PG names: the
# hires and the three payrolls run by the programs and job workers on the server's database (the
# home's "Vosk" names it), and what the command prints is what the run on vosk.db prints, byte for
# byte, but for the line naming the database. Skipped (77) where no server is named.
# Usage: pg_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo pg
unset VOSK_DEMO_CHAIN
server=$(printf '%s' "$VOSK_PG" | sed 's/\([Dd]atabase=\)[^;]*/\1vosk_demo_test/')
# The line that names the database is the one that differs by design.
normalize() {
  sed -e "s|^database: .*|database: (the home's)|" -e "s|^demo company DEMO loaded into .*|demo company DEMO loaded|" "$1"
}

# Both runs in the same home, so the paths they print (the ACH files) are the same.
if ! bash "$src/scripts/demo.sh" >"$home/sqlite.out" 2>"$home/sqlite.err"; then
  cat "$home/sqlite.err" >&2
  fail "the run on vosk.db failed"
fi
# A worker that cannot work on the server leaves the payroll waiting: the run is given ten minutes.
stop_workers() {
  local pid
  pid=$(cat "$home/demo-workers.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
  rm -f "$home/demo-workers.pid"
}
on_exit() { stop_workers; }
if ! VOSK_DSN=$server timeout -k 10 600 bash "$src/scripts/demo.sh" >"$home/pg.out" 2>"$home/pg.err"; then
  cat "$home/pg.err" >&2
  tail -50 "$home/demo-workers.log" >&2
  fail "the run on the server failed"
fi
grep -q "^database: *$server\$" "$home/pg.out" || fail "the run on the server does not name the server's database"
# The programs reached the server: its database holds the hires and the paychecks, vosk.db is gone.
checks=$("$build/bin/vosk-sql" --connect "$server" -e "SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO'" | tail -1)
[ -n "$checks" ] && [ "$checks" -gt 0 ] 2>/dev/null || fail "no pay history of the demo company on the server ($checks)"
[ ! -e "$home/vosk.db" ] || fail "the run on the server left vosk.db in the home"
if ! diff <(normalize "$home/sqlite.out") <(normalize "$home/pg.out") >"$home/diff.out"; then
  head -80 "$home/diff.out" >&2
  fail "the run on the server printed differently from the run on vosk.db"
fi
grep -q "^Tax liabilities of DEMO, DEMO-B-2024-03" "$home/pg.out" || fail "the last payroll's liabilities were not printed"
finish "the demo on the server"
