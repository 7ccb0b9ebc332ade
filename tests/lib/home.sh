# What every shell test that runs the programs of the build starts with, sourced after `src` (the
# source folder) and `build` (the build folder) are set:
#   source "$src/tests/lib/home.sh" NAME [pg [DATABASE]]
# With "pg" the test runs on the PostgreSQL server VOSK_PG names: where none is named it ends here,
# skipped (exit 77); its home's name is NAME_pg; with DATABASE, VOSK_DSN names that database on the
# server (the demo and the programs then use it), else VOSK_DSN is left for `use_demo_year pg` to
# set. With an empty or other word there (a test passes its own "pg" argument on as it came)
# VOSK_DSN is unset and the home's own SQLite database is used; with NAME alone VOSK_DSN is left
# as it is.
# It makes a fresh private runtime home, $home ($VOSK_HOME, which ctest sets, else
# build/test-home/NAME or NAME_pg), that the programs, scripts/demo.sh and the demo's loaders use: exported as
# VOSK_HOME with VOSK_BUILD (the build to use) and VOSK_NO_BUILD=1 (use it as it is). It sources the
# sanitizer's report collection (tests/examples/sanitizer.sh) and gives:
#   failures           the number of failed checks, 0 to begin with;
#   out                a scratch file;
#   scratch VAR...     sets each VAR to a further scratch file;
#   fail TEXT          counts a failure and says what failed (a test may define its own after
#                      sourcing this file, to show more);
#   sql QUERY          the query's rows without the header, columns split by $sql_separator (a tab
#                      unless the test sets it);
#   expect WHAT GOT WANT  fails naming WHAT when GOT is not WANT;
#   finish NAME        the sanitizer's check, then the test's end: its failures, or NAME passed;
#   run_demo OUT [ERR] runs scripts/demo.sh, its output into OUT (its errors too, or into ERR
#                      where given); VOSK_DEMO_CHAIN=calculation before it stops the payroll chain
#                      short of the money. A demo that fails ends the test: its output shown, the
#                      sanitizer's check, exit 1;
#   load_demo OUT      the demo company's database alone (db/demo/load-demo.sh), its output into
#                      OUT; a load that fails ends the test in the same way;
#   use_demo_year [pg] the demo company's whole 2024 of payrolls (`scripts/demo.sh year`), built
#                      once by the CTest fixture demo_year (tests/demo/year_setup.sh), copied into
#                      this home; with "pg" the fixture demo_year_pg's server database copied into a
#                      database of this home's own (vosk_<home's folder name>), which the home and
#                      VOSK_DSN then name. The test declares FIXTURES_REQUIRED demo_year (or
#                      demo_year_pg).
#   stop_demo_workers  kills the job workers that a scripts/demo.sh stopped part way left running
#                      in this home (their session, by $home/demo-workers.pid).
# When the test ends, the test's own `on_exit` function runs, where it defines one (to stop what it
# started in the background, say), then stop_demo_workers, then the scratch files are removed.
home_name=$1
if [ "${2:-}" = pg ]; then
  if [ -z "${VOSK_PG:-}" ]; then
    echo "no PostgreSQL server named (VOSK_PG is unset; scripts/pg.sh run starts one): skipped"
    exit 77
  fi
  home_name=${1}_pg
fi
home=${VOSK_HOME:-$build/test-home/$home_name}
rm -rf "$home"
mkdir -p "$home"
export VOSK_HOME=$home VOSK_BUILD=$build VOSK_NO_BUILD=1
if [ $# -ge 2 ]; then
  unset VOSK_DSN
fi
if [ "${2:-}" = pg ] && [ -n "${3:-}" ]; then
  export VOSK_DSN
  VOSK_DSN=$(printf '%s' "$VOSK_PG" | sed "s/\([Dd]atabase=\)[^;]*/\1$3/")
fi
source "$src/tests/examples/sanitizer.sh"
failures=0

scratch_files=()
scratch() {
  local name file
  for name in "$@"; do
    file=$(mktemp)
    scratch_files+=("$file")
    printf -v "$name" '%s' "$file"
  done
}

stop_demo_workers() {
  local pid
  pid=$(cat "$home/demo-workers.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
  rm -f "$home/demo-workers.pid"
}

home_exit() {
  if declare -F on_exit >/dev/null; then
    on_exit || true
  fi
  stop_demo_workers
  if [ ${#scratch_files[@]} -gt 0 ]; then
    rm -f "${scratch_files[@]}"
  fi
  return 0
}
trap home_exit EXIT
scratch out

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

sql() {
  "$build/bin/vosk-sql" -e "$1" | tail -n +2 | tr '\t' "${sql_separator:-	}"
}

expect() {  # expect WHAT GOT WANT
  [ "$2" == "$3" ] && return 0
  if [[ $2 == *$'\n'* || $3 == *$'\n'* ]]; then
    fail "$1: got
[$2]
want
[$3]"
  else
    fail "$1: got [$2], want [$3]"
  fi
}

finish() {
  sanitizer_check
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}

# Ends the test after a step that sets up its world failed: WHAT fails, the FILEs (the step's
# output) are shown, the sanitizer's check, exit 1.
setup_failed() {  # setup_failed WHAT [FILE...]
  fail "$1"
  shift
  [ $# -eq 0 ] || cat "$@" >&2
  sanitizer_check
  exit 1
}

run_demo() {  # run_demo OUT [ERR]
  if [ $# -ge 2 ]; then
    bash "$src/scripts/demo.sh" >"$1" 2>"$2"
  else
    bash "$src/scripts/demo.sh" >"$1" 2>&1
  fi || setup_failed "the demo exited with an error" "$@"
}

load_demo() {  # load_demo OUT
  bash "$src/db/demo/load-demo.sh" "$build" >"$1" 2>&1 || setup_failed "the demo database could not be loaded" "$1"
}

# Runs one statement on the maintenance database of the server VOSK_PG names.
pg_admin() {  # pg_admin STATEMENT
  local server port user
  server=$(sed -n 's/.*[Ss]erver=\([^;]*\).*/\1/p' <<<"$VOSK_PG")
  port=$(sed -n 's/.*[Pp]ort=\([^;]*\).*/\1/p' <<<"$VOSK_PG")
  user=$(sed -n 's/.*[Uu]id=\([^;]*\).*/\1/p' <<<"$VOSK_PG")
  psql -X -q -v ON_ERROR_STOP=1 -h "$server" -p "${port:-5432}" -U "$user" -d postgres -c "$1" >/dev/null
}

use_demo_year() {  # use_demo_year [pg]
  local fixture=$build/test-home/demo_year
  [ "${1:-}" = pg ] && fixture=${fixture}_pg
  [ -f "$fixture/registry.txt" ] ||
    setup_failed "the demo's year is not built in $fixture (the test needs the fixture $(basename "$fixture"))"
  cp -a "$fixture/." "$home/"
  rm -f "$home/registry.lock" "$home/demo-workers.pid"
  if [ "${1:-}" = pg ]; then
    local name
    name=vosk_$(basename "$home" | tr -c 'A-Za-z0-9_\n' _ | tr 'A-Z' 'a-z')
    pg_admin "DROP DATABASE IF EXISTS \"$name\" WITH (FORCE)" &&
      pg_admin "CREATE DATABASE \"$name\" TEMPLATE vosk_demo_year" ||
      setup_failed "the demo's year could not be copied on the server"
    export VOSK_DSN=$(printf '%s' "$VOSK_PG" | sed "s/\([Dd]atabase=\)[^;]*/\1$name/")
    "$build/bin/vosk-sql" --home-source "$VOSK_DSN" >/dev/null || setup_failed "the home cannot name $name"
    # The year's files folder (for workers of other hosts) is this home now.
    sql "UPDATE SFolder SET path = '$home' WHERE folderName = 'Files'" >/dev/null ||
      setup_failed "the demo's year's files folder could not be moved into $home"
  fi
  # The bank files' rows name them by their place in the home.
  sql "UPDATE CAchTransfersFile SET achFileName = '$home/' + SUBSTRING(achFileName, ${#fixture} + 2, 4000)
       WHERE LEFT(achFileName, ${#fixture} + 1) = '$fixture/'" >/dev/null ||
    setup_failed "the demo's year's file names could not be moved into $home"
}
