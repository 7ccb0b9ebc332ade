# Sourced after home.sh by the tests of file names a step builds from a job's values or a record's
# texts: the hostile values, what a refused run may not change, and the check of one refused run.
# $logs (the folder of the runs' output) is left out of what a run may change, and
# $names_rows, a query, names the rows of the test's own that a run may not change either.

hostile_long=$(printf 'x%.0s' $(seq 300))
hostile_long_shown="$(printf 'x%.0s' $(seq 60))..."
hostile_slash='it holds a "/", which separates folders'
hostile_dots='it is "..", a folder'"'"'s own entry'
hostile_too_long='it is 300 characters long, longer than the 255 of a file name'
names_rows=${names_rows:-}

# The values a job's property may hold and none may go into a file name, each as
# "VALUE<tab>SHOWN<tab>WHY": SHOWN is the value as the refusal shows it.
hostile_values() {
  printf '%s\t%s\t%s\n' '/../x' '/../x' "$hostile_slash" 'a/b' 'a/b' "$hostile_slash" '..' '..' "$hostile_dots" \
    "$hostile_long" "$hostile_long_shown" "$hostile_too_long"
}

# Every folder of the home and every file with its size and time (the database and $logs aside),
# the number of the queue's jobs and the rows of $names_rows.
names_state() {
  (cd "$home" && find . \( -path "./${logs#"$home"/}" -o -name 'vosk.db*' \) -prune -o \( -type d -printf '%p/\n' \) \
    -o -printf '%p %s %T@\n' | sort)
  sql "SELECT COUNT(*) FROM SJob"
  [ -z "$names_rows" ] || sql "$names_rows"
}

# names_refused WHAT REFUSAL COMMAND...: the command fails (exit status 1), its output says
# REFUSAL, and the home is as it was.
names_refused() {
  local what=$1 refusal=$2 before after status
  shift 2
  before=$(names_state)
  "$@" >"$logs/run.out" 2>&1
  status=$?
  after=$(names_state)
  [ "$status" = 1 ] || fail "$what: exit status $status, not 1: $(cat "$logs/run.out")"
  grep -qF -- "$refusal" "$logs/run.out" || fail "$what does not say [$refusal]: $(cat "$logs/run.out")"
  [ "$before" = "$after" ] || fail "$what changed the home: $(diff <(echo "$before") <(echo "$after"))"
}
