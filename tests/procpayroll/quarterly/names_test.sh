#!/usr/bin/env bash
# The quarterly task step and the filing dispatcher refuse a job's value or a task's text that
# would make a file's name more or less than one entry of its folder: on a copy of the demo's year
# (fixture demo_year; with "pg" the server's, demo_year_pg, skipped, 77, without a server), the
# first quarter's California return is printed (QtrTask) and dispatched (FilingDispatch) with
# each hostile value where it goes into the names of the forms' files: the copy type, the task
# and tax codes, the companies of the job's pairs, and the task's own company, code and copy type
# stored by SQL. Each run fails (exit status 1) naming the value and why, and leaves the home as
# it was: no file or folder made or changed, no job queued, no task or action changed. With plain
# values the return prints as before.
# Usage: names_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" quarterly_names "${3:-}"
use_demo_year "${3:-}"
logs=$home/logs
names_rows="SELECT taskId, co, taskCode, copyType, status FROM STaxTask ORDER BY taskId
SELECT COUNT(*) FROM STaxTaskAction"
source "$src/tests/lib/names.sh"
# The installation's temporary folder is there before the runs, as it is once anything ran.
mkdir -p "$logs" "$home/out" "$home/tmp"

task=DEMO-CAQTR-2024Q1-CL
job=("$build/bin/vosk-job" --plain --no-record)
print=(VoskProcPayroll.QtrTask co=DEMO copyType=Client PDF=1 "PDF_Path=$home/out/" "taskId0=$task")
dispatch=(VoskProcPayroll.FilingDispatch co=DEMO periodEnd=03/31/2024 preparer=BUREAU PDF=1 "PDF_Path=$home/out/")

while IFS=$'\t' read -r value shown why; do
  for property in copyType taxCode; do
    names_refused "QtrTask $property=$shown" "The job's $property \"$shown\" cannot be part of a file name: $why" \
      "${job[@]}" "${print[@]}" "$property=$value"
  done
  for property in copyType taskCode taxCode; do
    names_refused "FilingDispatch $property=$shown" "The job's $property \"$shown\" cannot be part of a file name: $why" \
      "${job[@]}" "${dispatch[@]}" "$property=$value"
  done
  names_refused "FilingDispatch Co0=$shown" "The job's Co0 \"$shown\" cannot be part of a file name: $why" \
    "${job[@]}" "${dispatch[@]}" "Co0=$value" Copy0=Client
  names_refused "FilingDispatch Copy0=$shown" "The job's Copy0 \"$shown\" cannot be part of a file name: $why" \
    "${job[@]}" "${dispatch[@]}" Co0=DEMO "Copy0=$value"
done < <(hostile_values)

# A task's own texts, stored by SQL past the task's checks (the columns are short: no long one).
for value in '../x' 'a/b' '..'; do
  why=$hostile_slash
  [ "$value" = .. ] && why=$hostile_dots
  for column in co taskCode; do
    sql "UPDATE STaxTask SET $column = '$value' WHERE taskId = '$task'" >/dev/null || fail "the task's $column cannot be $value"
    # (A task code names the task's form definition first: the task step finds none for these.)
    [ "$column" = co ] && names_refused "QtrTask of a task whose company is $value" \
      "Task $task: The task's company (Co) \"$value\" cannot be part of a file name: $why" "${job[@]}" "${print[@]}"
    names_refused "FilingDispatch of a task whose $column is $value" \
      "The $([ "$column" = co ] && echo "company (co)" || echo "task code (taskCode)") of task $task \"$value\" cannot be part of a file name: $why" \
      "${job[@]}" "${dispatch[@]}" "TaskId0=$task"
    sql "UPDATE STaxTask SET co = 'DEMO', taskCode = 'CAQTR' WHERE taskId = '$task'" >/dev/null
  done
  sql "UPDATE STaxTask SET copyType = '$value' WHERE taskId = '$task'" >/dev/null || fail "the task's copy type cannot be $value"
  names_refused "FilingDispatch of a task whose copy type is $value" \
    "The copy type (copyType) of task $task \"$value\" cannot be part of a file name: $why" \
    "${job[@]}" "${dispatch[@]}" "TaskId0=$task"
  sql "UPDATE STaxTask SET copyType = 'Client' WHERE taskId = '$task'" >/dev/null
done

# With its own values the return prints, under the name its values make.
"${job[@]}" "${print[@]}" >"$logs/run.out" 2>&1 || fail "the return with its own values failed: $(cat "$logs/run.out")"
[ -f "$home/out/DEMO_Client_20240331_CAQTR.PDF" ] || fail "the return is not named by its company, copy type, quarter and code"
finish quarterly_names
