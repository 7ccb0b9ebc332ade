# What every shell test of the money steps starts with, sourced after `src` (the source folder)
# and `build` (the build folder) are set:
#   source "$src/tests/procpayroll/taxmoney/test_home.sh" NAME
# A fresh private runtime home ($VOSK_HOME, else build/test-home/NAME) that the tools and the demo
# use, the sanitizer's report, a scratch file `out` removed at the end, and the helpers:
#   fail TEXT          counts a failure and says what failed;
#   sql QUERY          the query's rows without the header, columns split by $sql_separator
#                      (a tab unless the test sets it before sourcing this file);
#   expect WHAT GOT WANT  fails naming WHAT when GOT is not WANT;
#   finish NAME        the sanitizer's check, then the test's end: its failures or NAME passed.
home=${VOSK_HOME:-$build/test-home/$1}
rm -rf "$home"
mkdir -p "$home"
export VOSK_HOME=$home VOSK_BUILD=$build VOSK_NO_BUILD=1
source "$src/tests/examples/sanitizer.sh"
failures=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

sql() {
  "$build/bin/vosk-sql" -e "$1" | tail -n +2 | tr '\t' "${sql_separator:-	}"
}

expect() {  # expect WHAT GOT WANT
  [ "$2" == "$3" ] || fail "$1: got [$2], want [$3]"
}

finish() {
  sanitizer_check
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}
