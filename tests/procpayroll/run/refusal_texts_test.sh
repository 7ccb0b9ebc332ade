#!/usr/bin/env bash
# What a payroll step answers for a request it cannot serve, on the demo company: each refusal
# names what was asked for and what is missing, and the step fails (exit status 1). On the home's
# database, or on the PostgreSQL server VOSK_PG names with "pg" after the folders.
# Usage: refusal_texts_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" refusal_texts "${3:-}" vosk_refusal_texts
load_demo "$out"

# step | properties (one per field, '|'-free) | the text the log must hold
cases=(
  "PayrollProcess|co=DEMO CalendarId=NOPE|Company DEMO has no calendar entry NOPE to run"
  "PayrollProcess|co=DEMO|The job names no calendar entry (CalendarId) to run"
  "PayrollProcess|co=DE'MO CalendarId=DEMO-B-2024-02|There is no company DE'MO to run a payroll of"
  "PayrollProcess|co=ABCDEFGH'IJ CalendarId=DEMO-B-2024-02|The company code \"ABCDEFGH'IJ\" is longer than the 10 characters of a company code"
  "EFTDebit|co=DEMO Batch=notadate|The EFT batch \"notadate\" is not a date: a batch is named by the print date of its debits, as 03/15/2024"
  "EFTDebit|co=DEMO|The job names no EFT batch (Batch, the print date of its debits)"
  "CreateAch|co=DEMO AchBatch=B9 AchSetup=NOPE|Couldn't use ach setup 'NOPE': there is no ACH set-up 'NOPE' (SAchSetup)"
  "CreateAch|co=DEMO AchBatch=B9|Couldn't use ach setup '': the job names no ACH set-up (AchSetup)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r step props text <<<"$c"
  read -r -a args <<<"$props"
  "$build/bin/vosk-job" --plain "VoskProcPayroll.$step" "${args[@]}" >"$out" 2>&1
  status=$?
  [ "$status" = 1 ] || fail "$step $props: exit status $status, not 1"
  grep -qF -- "$text" "$out" || fail "$step $props does not say [$text]: $(cat "$out")"
done
finish refusal_texts_test
