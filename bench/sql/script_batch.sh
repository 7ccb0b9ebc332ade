#!/usr/bin/env bash
# vosk-sql on one long script of distinct statements, beside the sqlite3 shell on the SQLite
# statements the layer writes for it. The script is 20,010 statements in one batch: 10,005 inserts
# of a row each, each followed by a query of that row, every text different. The shell's twin
# makes the same table (without the layer's collation, which the shell lacks), stores money as
# the layer does (whole units of four places) and journals alike (WAL, synchronous=NORMAL); each
# statement commits on its own on both sides. Each side runs on a fresh copy of an empty database,
# in turn, RUNS times; printed: each run's processor time (user + system) and peak memory, then
# the medians and the ratio vosk-sql / sqlite3.
# Usage: bench/sql/script_batch.sh [BUILD-DIR] [RUNS]   (needs sqlite3 and /usr/bin/time)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
tool=$build/bin/vosk-sql
[ -x "$tool" ] || { echo "no $tool: build vosk-sql first" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=10005
awk -v n=$rows 'BEGIN {
  for (i = 1; i <= n; ++i) {
    printf "INSERT INTO people (id, name, city, amount) VALUES (%d, '\''Person %d'\'', '\''City %d'\'', %d.%02d)\n", i, i, i % 97, i, i % 100
    printf "SELECT name, city, amount FROM people WHERE id = %d\n", i
  } }' > "$work/script.sql"
awk -v n=$rows 'BEGIN {
  print "PRAGMA synchronous=NORMAL;"
  for (i = 1; i <= n; ++i) {
    printf "INSERT INTO people (id, name, city, amount) VALUES (%d, '\''Person %d'\'', '\''City %d'\'', %d);\n", i, i, i % 97, i * 10000 + (i % 100) * 100
    printf "SELECT name, city, amount FROM people WHERE id = %d;\n", i
  } }' > "$work/twin.sql"

# The empty databases: the layer's made through vosk-sql, the twin's by the shell.
sqlite3 "$work/empty.db" "PRAGMA journal_mode=WAL; CREATE TABLE x (a); DROP TABLE x;" >/dev/null
"$tool" --connect "Database=$work/empty.db" \
  -e "CREATE TABLE people (id int PRIMARY KEY, name varchar(40), city varchar(40), amount money)"
sqlite3 "$work/twin_empty.db" 'PRAGMA journal_mode=WAL;
  CREATE TABLE "people" ("id" int NOT NULL, "name" varchar(40), "city" varchar(40), "amount" money,
                         PRIMARY KEY ("id"));' >/dev/null

# One run: "cpu-seconds peak-KiB" of the command.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}
layer() {
  rm -f "$work"/run.db*; cp "$work/empty.db" "$work/run.db"
  measure "$tool" --connect "Database=$work/run.db" "$work/script.sql"
}
shell() {
  rm -f "$work"/twin_run.db*; cp "$work/twin_empty.db" "$work/twin_run.db"
  measure sh -c "exec sqlite3 '$work/twin_run.db' < '$work/twin.sql'"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

layer >/dev/null; shell >/dev/null  # warm-up
: > "$work/a"; : > "$work/b"
printf "%-4s %-22s %-22s\n" run "vosk-sql cpu-s peak-KiB" "sqlite3 cpu-s peak-KiB"
for ((r = 1; r <= runs; ++r)); do
  a=$(layer); b=$(shell)
  echo "$a" >> "$work/a"; echo "$b" >> "$work/b"
  printf "%-4s %-22s %-22s\n" "$r" "$a" "$b"
done
acpu=$(cut -d' ' -f1 "$work/a" | median); bcpu=$(cut -d' ' -f1 "$work/b" | median)
amem=$(cut -d' ' -f2 "$work/a" | median); bmem=$(cut -d' ' -f2 "$work/b" | median)
echo "median: vosk-sql ${acpu} s, ${amem} KiB; sqlite3 ${bcpu} s, ${bmem} KiB"
awk -v a="$acpu" -v b="$bcpu" 'BEGIN { printf "processor time vosk-sql / sqlite3: %.2f\n", a / b }'
