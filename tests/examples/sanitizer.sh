# Sourced by the example tests after they set $home and define fail. In a sanitizer build the
# programs a test runs (through scripts, pipes and command substitutions, not all of whose exit
# codes are looked at) write their address and leak reports into files of one folder instead of
# their error output; sanitizer_check fails the test for each report and shows it. Undefined
# behaviour stops the program with exit code 1 (the build does not recover from it), so the
# step that ran it fails. In an ordinary build the option is ignored and the folder stays empty.
sanitizer_logs=$home.sanitizer
rm -rf "$sanitizer_logs"
mkdir -p "$sanitizer_logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$sanitizer_logs/asan"

sanitizer_check() {
  local report
  for report in "$sanitizer_logs"/*; do
    [ -e "$report" ] || continue
    fail "sanitizer report $(basename "$report"):
$(cat "$report")"
  done
}
