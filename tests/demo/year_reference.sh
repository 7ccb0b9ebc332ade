# What the tests of a whole demo year run again compare with, sourced after tests/lib/home.sh:
#   undisturbed_year [pg]       the paid year's copy filed by examples/year.sh (the fixture
#                               demo_year_reference, or demo_year_reference_pg: year_undisturbed.sh):
#                               its output in $home/reference.out, its files' digests in
#                               $home/reference.sha;
#   year_files HOME             the year's files in HOME with their digests (the forms, filings and
#                               every payroll's NACHA file; the logs and payroll reports aside), the
#                               home's own place in them (the wage files' reports name the files)
#                               written as <home>;
#   own_year_database [pg]      with "pg", VOSK_DSN names this home's own database on the server
#                               (vosk_<home's folder name>), where scripts/demo.sh makes the year;
#   year_output OUT             the year's own part of a scripts/demo.sh year's output (the demo's
#                               loading and hires before it, the home's place after it);
#   expect_undisturbed HOME OUT WHAT
#                               the year run another way in HOME, its output in OUT, printed what
#                               the undisturbed year printed and made the same files (after
#                               undisturbed_year); a failure names the run as WHAT.
year_files() {  # year_files HOME
  local file
  (cd "$1/output/DEMO" && find . -type f ! -path './2024/logs/*' ! -path './year/*' | sort | while read -r file; do
    printf '%s  %s\n' "$(sed "s|$1/|<home>/|g" "$file" | sha256sum | cut -d' ' -f1)" "$file"
  done)
}

undisturbed_year() {  # undisturbed_year [pg]
  local reference=$build/test-home/demo_year_reference${1:+_$1}
  [ -f "$reference/reference.out" ] ||
    setup_failed "the undisturbed year is not filed in $reference (the test needs the fixture $(basename "$reference"))"
  cp "$reference/reference.out" "$home/reference.out"
  year_files "$reference" >"$home/reference.sha"
}

year_output() {  # year_output OUT
  sed -n '/^== DEMO.s [0-9]* payrolls of 2024/,/^runtime home: /p' "$1" | head -n -2
}

own_year_database() {  # own_year_database [pg]
  [ "${1:-}" = pg ] || return 0
  local name
  name=vosk_$(basename "$home" | tr -c 'A-Za-z0-9_\n' _ | tr 'A-Z' 'a-z')
  export VOSK_DSN
  VOSK_DSN=$(printf '%s' "$VOSK_PG" | sed "s/\([Dd]atabase=\)[^;]*/\1$name/")
}

expect_undisturbed() {  # expect_undisturbed HOME OUT WHAT
  local printed
  printed=$home/$(basename "$2" .out)-year.out
  year_output "$2" >"$printed"
  diff "$home/reference.out" "$printed" >&2 || fail "$3 printed something else than an undisturbed year"
  year_files "$1" | diff "$home/reference.sha" - >&2 || fail "$3 made other files than an undisturbed year"
}
