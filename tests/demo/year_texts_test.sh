#!/usr/bin/env bash
# The files for agencies and banks keep every record whole whatever texts the employees' rows hold:
# on a copy of the demo's year (fixture demo_year; with "pg" the server's, demo_year_pg, skipped,
# 77, without a server), every employee the year paid is given by SQL, past the record's own
# refusal of control characters, a last name "Al" CR LF "va|rez", a first name with a tab and an
# address and city with line feeds, carriage returns, tabs and bars (hostile_texts.sh). Then each
# writer runs over the year's history, and each file is read back by a reader of its own:
#   - the first quarter's California wage file (the wage-file step as the dispatcher runs it), by
#     the strict ICESA reader (demo_icesa_check): every record 275 characters and CR LF, each field
#     of its kind, the employer's totals its employees';
#   - January's new hires (the new-hire step and the file job a worker runs), by the W-4 record's
#     reader (newhire_w4check): every record 801 characters, each field of its kind;
#   - the first quarter's e-file listing (the specification of db/demo/efile.sql): every record of
#     its kind's length, an employee record per employee paid, the wages in their places;
#   - the year's last NACHA file written again with the company's name hostile too, by the
#     project's reader (demo_ach_check): every record 94 characters, blocks and controls whole.
# The EFW2 file is read back by year_texts_efw2_test.sh.
# Usage: year_texts_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" demo_year_texts "${3:-}"
use_demo_year "${3:-}"
source "$src/tests/demo/hostile_texts.sh"
hostile_texts
out=$home/filed
mkdir -p "$out"
run() {  # run LOG COMMAND...: the command's output in LOG; a failure ends the test
  local log=$1
  shift
  "$@" >"$log" 2>&1 || setup_failed "$(basename "$log" .log) failed" "$log"
}
# The employees paid California unemployment wages in the first quarter.
people=$(sql "SELECT COUNT(DISTINCT h.id) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40))
  WHERE h.co = 'DEMO' AND h.IsVoid = 0 AND d.det = 'T' AND d.detCode = 'CASUI' AND d.hours > 0
    AND h.checkDate BETWEEN '2024-01-01' AND '2024-03-31'")
[ "${people:-0}" -gt 0 ] || setup_failed "the demo's first quarter paid no California unemployment wages"

# ------------------------------------------------------------------ the California wage file
printf 'DEMO-CAQTR-2024Q1-MM\r\n' >"$out/tasks.lst"
run "$out/wagefile.log" "$build/bin/vosk-job" --plain VoskProcPayroll.QtrMagMedia co=DEMO TaskCode=CAQTR preparer=BUREAU \
  "OutputFilename1=$out/CA.txt" "TransmittalFilename=$out/CA-transmittal.txt" "MTDataFilename=$out/CA-MT.txt" \
  "TaskListFile=$out/tasks.lst"
"$build/bin/demo_icesa_check" CA "$out/CA.txt" >"$out/icesa.out" 2>&1 ||
  fail "the ICESA reader refuses the California wage file: $(head -5 "$out/icesa.out")"
expect "the wage file's employee records" "$(tr -d '\r' <"$out/CA.txt" | grep -c '^S')" "$people"

# ------------------------------------------------------------------ January's new hires
stamped() { sql "SELECT COUNT(*) FROM EInfo WHERE co = 'DEMO' AND newhireReportDate IS NOT NULL"; }
before=$(stamped)
run "$out/newhire.log" env VOSK_CLOCK="2024-01-31 16:00:00" "$build/bin/vosk-job" --plain VoskProcPayroll.NewHire \
  co=DEMO SB=1 newhireSetupCode=CANH
run "$out/newhire-worker.log" env VOSK_CLOCK="2024-01-31 16:05:00" "$build/bin/vosk-job" --worker --once
hires=$(($(stamped) - before))
[ "${hires:-0}" -gt 0 ] || fail "nobody of January was reported"
files=$(sql "SELECT fileName FROM SNewHireBatch ORDER BY fileName")
[ -n "$files" ] || fail "no new-hire file was written"
while IFS= read -r file; do
  "$build/bin/newhire_w4check" "$file" >"$out/w4.out" 2>&1 ||
    fail "the W-4 reader refuses the new-hire file $file: $(head -5 "$out/w4.out")"
  records=$((${records:-0} + $(tr -d '\r' <"$file" | grep -c .)))
done <<<"$files"
expect "the new-hire records" "${records:-0}" "$hires"

# ------------------------------------------------------------------ the e-file listing
mkdir -p "$out/efile"
printf 'DEMO-CAEF-2024Q1\r\n' >"$out/efile/tasks.lst"
run "$out/efile.log" "$build/bin/vosk-job" --plain VoskProcPayroll.EFile co=DEMO taskCode=CAEF periodEnd=03/31/2024 \
  preparer=BUREAU "OutputFilename1=$out/efile/CAEF.txt" "TransmittalFilename=$out/efile/CAEF-transmittal.txt" \
  "MTDataFilename=$out/efile/CAEF-MT.txt" "RootDirectory=$out/efile/reports/" "TaskListFile=$out/efile/tasks.lst"
# The specification's records: HDR, the transmitter's number (12) and name (40) and the quarter
# (6); EMR, the account (20) and the company's name (40); EMP, the SSN's nine digits, the last name
# (20), the first (15), the wages and the taxable wages in cents (11 digits each); TRL, the count
# (7) and the total (13); each line ended CR LF.
bad=$(awk 'BEGIN { len["HDR"] = 61; len["EMR"] = 63; len["EMP"] = 69; len["TRL"] = 23 }
  { line = $0; if (sub(/\r$/, "", line) != 1) { print NR ": no CR LF"; next } }
  { kind = substr(line, 1, 3) }
  !(kind in len) { print NR ": a record of no kind: " line; next }
  length(line) != len[kind] { print NR ": " kind " of " length(line) " characters: " line; next }
  kind == "EMP" && (substr(line, 4, 9) !~ /^[0-9]+$/ || substr(line, 48, 22) !~ /^[0-9]+$/) { print NR ": fields moved: " line }
  kind == "TRL" && substr(line, 4, 20) !~ /^[0-9]+$/ { print NR ": fields moved: " line }' "$out/efile/CAEF.DAT")
expect "the e-file listing's faults" "$bad" ""
expect "the e-file listing's employee records" "$(grep -c '^EMP' "$out/efile/CAEF.DAT")" "$people"

# ------------------------------------------------------------------ the NACHA file
sql "UPDATE Company SET name = 'Harbor' + CHAR(13) + CHAR(10) + 'Light|Bakery' + CHAR(9) + 'Inc' WHERE co = 'DEMO'" \
  >/dev/null || setup_failed "the company's name could not be saved"
run "$out/ach.log" "$build/bin/vosk-job" --plain VoskProcPayroll.CreateAch co=DEMO CalendarId=DEMO-S-2024-24 AchSetup=DEMO \
  Recreate=1
ach=$(sed -n 's/.* item *Creating file //p' "$out/ach.log")
[ -f "$ach" ] || fail "the NACHA file of DEMO-S-2024-24 written again is not at [$ach]"
"$build/bin/demo_ach_check" "$ach" >"$out/ach.out" 2>&1 || fail "the project's reader refuses the NACHA file: $(head -5 "$out/ach.out")"
expect "the NACHA file's records not 94 characters" "$(tr -d '\r' <"$ach" | awk 'length($0) != 94' | head -3)" ""
grep -q 'HARBORLIGHT|BAKERYINC' "$ach" || fail "the NACHA file does not carry the company's name folded: $(head -3 "$ach")"
finish demo_year_texts
