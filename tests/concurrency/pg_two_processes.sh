#!/usr/bin/env bash
# Two processes at once on one database server, in a runtime home of its own whose data source
# "Vosk" names a fresh database there (the demo company loaded by the demo's own scripts):
#   - two processes hire 200 employees each into the demo company at once: every hire succeeds
#     and the 400 employees have 400 distinct numbers;
# Two job workers calculating one payroll at once on the server (every batch job completes, every
# paycheck committed once) is payroll_bench_pg_workers (bench/payroll); the job queue's own
# handing out of jobs to several processes is jobs_pg_tests.
#
# Usage: pg_two_processes.sh SOURCE-DIR BUILD-DIR. VOSK_PG names the server (scripts/pg.sh run
# sets it); without it the test reports itself skipped (exit 77).
set -euo pipefail
src=$1
build=$2
if [ -z "${VOSK_PG:-}" ]; then
  echo "skipped: no PostgreSQL cluster (VOSK_PG is not set; scripts/pg.sh run starts one)"
  exit 77
fi
source "$src/tests/lib/home.sh" concurrency_pg
bin=$build/bin
database=vosk_concurrency_$$
# The server's connection text with this test's database.
server=$(printf '%s' "$VOSK_PG" | tr ';' '\n' | grep -v -i '^database=' | paste -sd ';' -)
target="$server;Database=$database"
# A field of the server's connection text.
field() {
  printf '%s' "$VOSK_PG" | tr ';' '\n' | grep -i "^$1=" | head -n 1 | cut -d= -f2-
}
dropdb=$(ls /usr/lib/postgresql/*/bin/dropdb 2>/dev/null | tail -n 1 || true)
[ -n "$dropdb" ] || dropdb=$(command -v dropdb || true)
on_exit() {
  if [ -n "$dropdb" ]; then
    "$dropdb" -h "$(field server)" -p "$(field port)" -U "$(field uid)" --if-exists --force "$database" || true
  fi
  rm -rf "$home"
}
# The first failure ends the test: what follows it builds on what failed.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The home: the servers registered (load-demo.sh), then its data source named the server's
# database, in the registry file's own form (a key, its value, the closing END line).
bash "$src/db/demo/load-demo.sh" "$build" >/dev/null
registry=$home/registry.txt
awk -v target="$target" '
  $0 == "END" { print "[HKEY_CURRENT_USER\\SOFTWARE\\ODBC\\ODBC.INI\\Vosk]"; print "\"Database\"=\"" target "\""; print ""; }
  { print }' "$registry" >"$registry.new"
mv "$registry.new" "$registry"
out=$("$bin/vosk-sql" --create "$target" 2>&1) || fail "vosk-sql --create: $out"
for script in demo.sql taxes.sql service-bureau.sql payroll-chain.sql; do
  "$bin/vosk-sql" "$src/db/demo/$script" >/dev/null
done
[ "$(sql "SELECT COUNT(*) FROM Company WHERE co = 'DEMO'")" = 1 ] || fail "the demo company is not on the server"

echo "== two processes hire 200 employees each at once"
"$bin/vosk-script" "$src/tests/concurrency/hire_many.vbs" 200 1 >"$home/hired-1.txt" 2>"$home/hire-1.err" &
first=$!
"$bin/vosk-script" "$src/tests/concurrency/hire_many.vbs" 200 2 >"$home/hired-2.txt" 2>"$home/hire-2.err" &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
cat "$home/hire-1.err" "$home/hire-2.err" >&2
[ "$status" = 0 ] || fail "a hire failed"
read -r count distinct < <(sql "SELECT COUNT(*), COUNT(DISTINCT id) FROM EInfo WHERE co = 'DEMO' AND lastname LIKE 'Series%'")
[ "$count" = 400 ] || fail "400 employees hired, $count stored"
[ "$distinct" = 400 ] || fail "400 employees hired under $distinct distinct numbers"
# What each process was told is what is stored: 400 numbers, none twice.
reported=$(cat "$home/hired-1.txt" "$home/hired-2.txt" | sort -u | wc -l)
[ "$reported" = 400 ] || fail "the hires reported $reported distinct numbers"
finish "two processes: 400 employees, 400 distinct numbers"
