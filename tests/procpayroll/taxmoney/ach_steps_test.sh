#!/usr/bin/env bash
# The ACH transaction step and the ACH file step run as jobs on the demo database, in a private
# runtime home:
#   - the block rule of the transaction step (the entry's blockAch, the run type's when it
#     overrides blocks), its transfers made once however often it runs, an unknown payroll;
#   - one batch of direct deposits (with their offset), a tax payment, a child-support payment and
#     billing transfers becomes one file with PPD, CCD and CTX batches in record order, its row in
#     CAchTransfersFile and a trace number on every transfer; the outside NACHA validator accepts
#     it; the bureau's ledger holds one billing impound per billing transfer and one summed cash
#     entry for the direct deposits;
#   - a script body for the entries' names overrides them;
#   - a run killed (SIGKILL) while it writes leaves no file under the final name, no trace numbers,
#     no row and no ledger entries; the next run writes the whole file;
#   - the day's files carry different file ID modifiers (A, B, C);
#   - a deposit line with no routing number fails the transaction step naming it, with no transfer.
# Usage: ach_steps_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
sql_separator='|'
source "$src/tests/lib/home.sh" taxmoney_ach_steps
slow_pid=
on_exit() { [ -z "$slow_pid" ] || kill -9 -- "-$slow_pid" 2>/dev/null; }

job() {
  "$build/bin/vosk-job" --plain "$@" 2>&1
}

load_demo "$out"

cal=DEMO-W-2024-03
outdir=$home/output/DEMO

# ------------------------------------------------------------------ the ACH transaction step
sql "UPDATE Company SET federalId = '94-1234567', address1 = '12 Harbor Way', city = 'Monterey', zip = '93940'
     WHERE co = 'DEMO'
     INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, checkDate, date2, amount, name)
     VALUES ('DEMO', '$cal', 'CA', 'Tax', '2024-01-19', '2024-01-22', 812.40, 'EDD')
     INSERT INTO EPayHist (co, id, checkDate, CALENDARID, IsVoid, net, TRANS)
     VALUES ('DEMO', '1001', '2024-01-19', '$cal', 0, 900, 'AAAAAAAA-0000-0000-0000-000000000001')
     INSERT INTO EPayHist (co, id, checkDate, CALENDARID, IsVoid, net, TRANS)
     VALUES ('DEMO', '1002', '2024-01-19', '$cal', 1, 400, 'AAAAAAAA-0000-0000-0000-000000000002')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD22', 600.00, '121000248', '1001')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD32', 300.00, '121000248', '1001S')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD22', 0, '121000248', '1009')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('AAAAAAAA-0000-0000-0000-000000000002', 'DEMO', 'D', 'PPD22', 400.00, '121000248', '2001')
     UPDATE SPayrollRunType SET overridesBlocks = 1, blockAch = 0 WHERE runType = 'Bonus'
     UPDATE SPayrollRunType SET overridesBlocks = 0, blockAch = 1 WHERE runType = 'Adjustment'" >/dev/null

blocked="ACH Transactions are blocked for this payroll."
sql "UPDATE CCalendar SET blockAch = 1 WHERE calendarId = '$cal'" >/dev/null
log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal")
grep -qF "$blocked" <<<"$log" || fail "a blocked payroll is not reported: $log"
expect "transfers of a blocked payroll" "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE calendarId = '$cal'")" 0
# entry's flag, run type, blocked?
while read -r flag runtype want; do
  rt="'Regular'"
  [ "$runtype" != - ] && rt="'$runtype'"
  sql "UPDATE CCalendar SET blockAch = $flag, runType = $rt WHERE calendarId = '$cal'" >/dev/null
  log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal")
  status=$?
  expect "exit status with blockAch $flag and run type $runtype" "$status" 0
  if grep -qF "$blocked" <<<"$log"; then got=yes; else got=no; fi
  expect "blocked with blockAch $flag and run type $runtype" "$got" "$want"
done <<'EOF'
1 - yes
2 - no
1 Unknown yes
1 Bonus no
0 Adjustment no
EOF
# The procedure ran three times: each deposit line (not the prenote, not the voided check's) and
# the tax check have their one transfer, and the deposits their one offset from the trust account.
expect "transfers after several runs" \
  "$(sql "SELECT entrydesc, identification, transCode, account, creditAmount, debitAmount, skipFlag, accountID
          FROM CAchTransfers WHERE calendarId = '$cal' ORDER BY seq, skipFlag, account")" \
  "DirDep|1001|22|1001|600|0|0|NULL
DirDep|1001|32|1001S|300|0|0|NULL
DirDep|OFFSET|27|000987654321|0|900|1|SB-TRUST
TAXPAYMENT|CA|22|NULL|812.4|0|0|NULL"
log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=NO'SUCH")
status=$?
expect "exit status for an unknown payroll" "$status" 1
grep -qF "CalendarId not found" <<<"$log" || fail "an unknown payroll is not reported: $log"

# ------------------------------------------------------------------------- the ACH file step
check_trans=11111111-2222-3333-4444-555555555555
sql "INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, checkDate, amount, name, bankAccount,
                                 remittanceSegments, Trans)
     VALUES ('DEMO', '$cal', 'CASDU', 'Agency', '2024-01-19', 125.00, 'CA SDU', 'SB-TRUST',
             '1*RMR*CS*CASE77**125.00\\', '$check_trans')
     INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateDestinationName,
                            immediateOrigin, originatingDFI, immediateOriginName, fileIdModifier, taxPaymentsAsCCD)
     VALUES ('MAIN', '', '', '091000019', 'FIRST BANK', '1941234567', '091000019', 'PAYROLL BUREAU', 'A', 1)
     UPDATE CAchTransfers SET achBatch = 'B1', seq = 4, transit = '121000248', account = 'EDD-1', accountID = 'SB-TRUST',
                              effectiveDate = '2024-01-19'
     WHERE calendarId = '$cal' AND entrydesc = 'TAXPAYMENT'" >/dev/null
# Direct deposits with their offset, the tax payment (seq 4), a child-support payment and two
# billing transfers drawn from the company into the bureau's trust account.
seed() {  # seed BATCH PREFIX
  sql "INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification, name,
                                  entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,
                                  debitAmount, skipFlag, accountID, achMemo, sourceGuid)
       VALUES ('DEMO', '$cal', '$1', 1, '22', '121000248', '1001', '${2}1', 'Ada Quill', 'DirDep', 'Pay', '',
               '2024-01-19', 1000.00, 1000.00, 0, 0, NULL, NULL, NULL)
       INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification, name,
                                  entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,
                                  debitAmount, skipFlag, accountID, achMemo, sourceGuid)
       VALUES ('DEMO', '$cal', '$1', 2, '32', '121000248', '1002', '${2}2', 'Ben Ortiz', 'DirDep', 'Pay', '',
               '2024-01-19', 500.00, 500.00, 0, 0, NULL, NULL, NULL)
       INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification, name,
                                  entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,
                                  debitAmount, skipFlag, accountID, achMemo, sourceGuid)
       VALUES ('DEMO', '$cal', '$1', 3, '27', '322271627', '000987654321', 'OFFSET', 'Harbor Light', 'DirDep', 'Pay',
               '', '2024-01-19', 1500.00, 0, 1500.00, 1, 'SB-TRUST', NULL, NULL)
       INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification, name,
                                  entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,
                                  debitAmount, skipFlag, accountID, achMemo, sourceGuid)
       VALUES ('DEMO', '$cal', '$1', 5, '22', '121000248', 'SDU-1', 'CASE77', 'CA SDU', 'AGENCY', 'ChldSuppCTX', '',
               '2024-01-19', 125.00, 125.00, 0, 0, NULL, NULL, '$check_trans')
       INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification, name,
                                  entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,
                                  debitAmount, skipFlag, accountID, achMemo, sourceGuid)
       VALUES ('DEMO', '$cal', '$1', 6, '27', '121000248', '7001', 'BILL', 'Harbor Light', 'Transfer', 'Fee',
               'Billing', '2024-01-19', 40.00, 0, 40.00, 0, 'SB-TRUST', '7', NULL)
       INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification, name,
                                  entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,
                                  debitAmount, skipFlag, accountID, achMemo, sourceGuid)
       VALUES ('DEMO', '$cal', '$1', 7, '27', '121000248', '7001', 'BILL', 'Harbor Light', 'Transfer', 'Fee',
               'Billing', '2024-01-19', 15.50, 0, 15.50, 0, 'SB-TRUST', '8', NULL)" >/dev/null
}
seed B1 E

outside_ok() {
  node "$src/tests/procpayroll/taxmoney/ach/validators/outside_check.mjs" "$build/ach-validators/node_modules" ach "$1"
}

classes() {
  tr -d '\r' <"$1" | awk '/^5/ && length($0) == 94 { printf "%s ", substr($0, 51, 3) }'
}

log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=B1 AchSetup=MAIN)
status=$?
expect "exit status of the file step" "$status" 0
file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = 'B1'")
if [ -z "$file" ] || [ ! -f "$file" ]; then
  fail "no file recorded for B1: $log"
else
  case "$file" in "$outdir"/Ach*.001) ;; *) fail "the file is not in the company's output folder: $file" ;; esac
  expect "batches in record order" "$(classes "$file")" "PPD CCD CTX PPD "
  outside_ok "$file" || fail "the outside validator refuses $file"
fi
expect "transfers without a trace number" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE achBatch = 'B1' AND traceNumber IS NULL")" 0
expect "trace numbers" "$(sql "SELECT MIN(traceNumber), MAX(traceNumber) FROM CAchTransfers WHERE achBatch = 'B1'")" \
  "091000010000001|091000010000007"
expect "billing impounds" "$(sql "SELECT reference, amount, accountId FROM SBGLEntry WHERE entryType = 'ImpBilling'
                                   ORDER BY reference")" $'7|-40|SB-TRUST\n8|-15.5|SB-TRUST'
expect "direct deposits sent" "$(sql "SELECT entryType, COUNT(*), SUM(amount) FROM SBGLEntry
                                       WHERE entryType IN ('DDSent', 'DDCash') GROUP BY entryType ORDER BY entryType")" \
  $'DDCash|1|1500\nDDSent|2|1500'
expect "the cash entry's transfer" "$(sql "SELECT Trans, calendarId FROM SBGLEntry WHERE entryType = 'DDCash'")" \
  "00000000-0000-0000-0000-000000000000|$cal"
ls -a "$outdir" | grep -q partial && fail "a partial file is left: $(ls -a "$outdir")"

# An unknown setup: the job fails with its two errors, and no file or row is made.
log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=B9 AchSetup=NOPE)
expect "exit status with an unknown setup" "$?" 1
grep -qF "Couldn't use ach setup 'NOPE': there is no ACH set-up 'NOPE' (SAchSetup)" <<<"$log" ||
  fail "an unknown setup is not reported: $log"
expect "file rows of a failed run" "$(sql "SELECT COUNT(*) FROM CAchTransfersFile WHERE achBatch = 'B9'")" 0

# A set-up that names no originating bank, or a tax ID in its place, writes no file: the
# immediate origin (here the company's tax ID) is never taken for the bank.
sql "INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateOrigin,
                            immediateOriginName)
     VALUES ('NOODFI', '', 'noodfi.ach', '091000019', '1941234567', 'PAYROLL BUREAU')
     INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateOrigin,
                            originatingDFI, immediateOriginName)
     VALUES ('TAXID', '', 'taxid.ach', '091000019', '1941234567', '941234567', 'PAYROLL BUREAU')" >/dev/null
while read -r setup want; do
  log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=B1 "AchSetup=$setup")
  expect "exit status of set-up $setup" "$?" 1
  grep -qF "$want" <<<"$log" || fail "set-up $setup is not refused with [$want]: $log"
done <<'SETUPS'
NOODFI The ACH set-up 'NOODFI' names no originating bank (ODFI): enter its routing number as the originating DFI; the file will not be created.
TAXID The originating DFI "941234567" of the ACH set-up 'TAXID' fails the routing number's check digit; the file will not be created.
SETUPS
if [ -e "$outdir/noodfi.ach" ] || [ -e "$outdir/taxid.ach" ]; then fail "a set-up without a bank wrote a file"; fi
expect "file rows of B1 after the refused set-ups" "$(sql "SELECT COUNT(*) FROM CAchTransfersFile WHERE achBatch = 'B1'")" 1

# ------------------------------------ prenotes and a holiday check date reach the bank file
# A payroll paid on Monday 19 February 2024 (Washington's Birthday): a deposit, a checking
# prenote of a new account and a savings prenote. The file carries both prenotes as zero-dollar
# 23 and 33 entries beside the credit, and every entry of the batch is effective on Friday the
# 16th; the offset debits the credit alone.
hcal=DEMO-HOLIDAY-2024-02-19
sql "INSERT INTO CCalendar (co, calendarId, payFrequency, checkDate, status)
     VALUES ('DEMO', '$hcal', 'B', '2024-02-19', 'Processing')
     INSERT INTO EPayHist (co, id, checkDate, CALENDARID, IsVoid, net, TRANS)
     VALUES ('DEMO', '1001', '2024-02-19', '$hcal', 0, 750, 'CCCCCCCC-0000-0000-0000-000000000001')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('CCCCCCCC-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD22', 750.00, '121000248', '1001')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('CCCCCCCC-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD23', 0, '091000019', '55-1001')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)
     VALUES ('CCCCCCCC-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD33', 0, '091000019', '55-1001S')" >/dev/null
log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$hcal")
expect "exit status of the holiday payroll's transactions" "$?" 0
sql "UPDATE CAchTransfers SET achBatch = 'H1' WHERE calendarId = '$hcal'" >/dev/null
log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=H1 AchSetup=MAIN)
expect "exit status of the holiday payroll's file" "$?" 0
hfile=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = 'H1'")
if [ -z "$hfile" ] || [ ! -f "$hfile" ]; then
  fail "no file recorded for H1: $log"
else
  expect "effective entry dates of the holiday payroll" \
    "$(tr -d '\r' <"$hfile" | awk '/^5/ { print substr($0, 70, 6) }' | sort -u)" 240216
  expect "entries of the holiday payroll (code, routing, account, amount; by code)" \
    "$(tr -d '\r' <"$hfile" | awk '/^6/ { a = substr($0, 13, 17); sub(/ +$/, "", a);
                                          print substr($0, 2, 2), substr($0, 4, 9), a, substr($0, 30, 10) }' | sort)" \
    "22 121000248 1001 0000075000
23 091000019 55-1001 0000000000
27 322271627 000987654321 0000075000
33 091000019 55-1001S 0000000000"
  outside_ok "$hfile" || fail "the outside validator refuses the holiday payroll's file $hfile"
fi
# The prenotifications move no money: the ledger has the deposit alone.
expect "ledger entries of the holiday payroll" \
  "$(sql "SELECT entryType, COUNT(*), SUM(amount) FROM SBGLEntry WHERE calendarId = '$hcal'
          AND entryType IN ('DDSent', 'DDCash') GROUP BY entryType ORDER BY entryType")" $'DDCash|1|750\nDDSent|1|750'

# ------------------------------------------------------------------ an override of the names
sql "INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateOrigin, originatingDFI,
                            immediateOriginName, discretionaryScripts, loginText, logoutText)
     VALUES ('NAMES', 'named', 'names.ach', '091000019', '1941234567', '091000019', 'PAYROLL BUREAU',
             'Detail Record / Individual Name=AchTrans.DetailIndividualName %3D \"Payee \" %26 AchTrans.ID',
             '\$\$ADD ID=BUREAU', '\$\$END')" >/dev/null
mkdir -p "$outdir/named"
seed B3 N
log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=B3 AchSetup=NAMES)
expect "exit status with a names script" "$?" 0
names=$(tr -d '\r' <"$outdir/named/names.ach" 2>/dev/null | awk '/^6/ { print substr($0, 55, 22) }' | head -2 | sed 's/ *$//')
expect "names from the script" "$names" $'PAYEE N1\nPAYEE N2'
expect "login and logout lines" "$(tr -d '\r' <"$outdir/named/names.ach" | sed -n '1p;$p')" $'$$ADD ID=BUREAU\n$$END'

# --------------------------------------------------- a run killed while it writes the file
# The slow setup's name script never ends for the second entry: the run is killed there.
sql "INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateOrigin, originatingDFI,
                            immediateOriginName, discretionaryScripts)
     VALUES ('SLOW', '', 'killed.ach', '091000019', '1941234567', '091000019', 'PAYROLL BUREAU',
             'Detail Record / Individual Name=If AchTrans.ID %3D \"K2\" Then
    Do While True
    Loop
End If')
     INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateOrigin, originatingDFI,
                            immediateOriginName)
     VALUES ('FAST', '', 'killed.ach', '091000019', '1941234567', '091000019', 'PAYROLL BUREAU')" >/dev/null
seed B2 K
entries_before=$(sql "SELECT COUNT(*) FROM SBGLEntry")
setsid "$build/bin/vosk-job" --plain VoskProcPayroll.CreateAch co=DEMO AchBatch=B2 AchSetup=SLOW >"$out" 2>&1 &
slow_pid=$!
for _ in $(seq 1 200); do
  [ -e "$outdir/.killed.ach.partial" ] && break
  sleep 0.1
done
[ -e "$outdir/.killed.ach.partial" ] || fail "the slow run never began its file: $(cat "$out")"
sleep 1  # the first entry is written; the second one's name script runs on
kill -0 "$slow_pid" 2>/dev/null || fail "the slow run ended before it was killed: $(cat "$out")"
[ -e "$outdir/killed.ach" ] && fail "the file is under its final name while it is written"
kill -9 -- "-$slow_pid"
wait "$slow_pid" 2>/dev/null
slow_pid=
[ -e "$outdir/killed.ach" ] && fail "a killed run left a file under the final name"
expect "trace numbers after the kill" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE achBatch = 'B2' AND traceNumber IS NOT NULL")" 0
expect "file rows after the kill" "$(sql "SELECT COUNT(*) FROM CAchTransfersFile WHERE achBatch = 'B2'")" 0
expect "ledger entries after the kill" "$(sql "SELECT COUNT(*) FROM SBGLEntry")" "$entries_before"

log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=B2 AchSetup=FAST)
expect "exit status of the run after the kill" "$?" 0
if [ -f "$outdir/killed.ach" ]; then
  outside_ok "$outdir/killed.ach" || fail "the outside validator refuses the file of the run after the kill"
  expect "entries of the run after the kill" "$(tr -d '\r' <"$outdir/killed.ach" | grep -c '^6')" 6
else
  fail "the run after the kill wrote no file: $log"
fi
[ -e "$outdir/.killed.ach.partial" ] && fail "the partial file is left after the run that completed"
expect "trace numbers of the run after the kill" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE achBatch = 'B2' AND traceNumber IS NOT NULL")" 6

# ------------------------------------------------ the file ID modifiers of the day's files
# A bank takes a second file of one immediate origin, creation date and modifier for a duplicate:
# the four files of today (the killed run's retake keeps the modifier its batch took) differ.
header_key() {  # the immediate origin, creation date and file ID modifier of a file's header
  tr -d '\r' <"$1" | awk '/^1/ && length($0) == 94 { print substr($0, 14, 10) substr($0, 24, 6) substr($0, 34, 1); exit }'
}
keys=$(for f in "$file" "$hfile" "$outdir/named/names.ach" "$outdir/killed.ach"; do header_key "$f"; done)
expect "files of the day" "$(wc -l <<<"$keys")" 4
expect "files of the day with the same origin, date and modifier" "$(sort <<<"$keys" | uniq -d)" ""
expect "modifiers in the order the files were made" "$(cut -c17 <<<"$keys" | tr -d '\n')" "ABCD"
expect "modifiers kept" "$(sql "SELECT achBatch, fileIdModifier FROM SAchFileModifier ORDER BY fileIdModifier")" \
  $'B1|A\nH1|B\nB3|C\nB2|D'

# --------------------------------------- deposit lines no bank would take stop the transactions
# A deposit line written by SQL with no routing number: the step fails naming the employee and
# the line, and makes no transfer (the net is never left deposited but unpaid).
transfers_before=$(sql "SELECT COUNT(*) FROM CAchTransfers")
sql "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account, GUIDFIELD)
     VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'DEMO', 'D', 'PPD22', 250.00, '', '1003',
             'CCCCCCCC-0000-0000-0000-000000000001')" >/dev/null
log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal")
expect "exit status with a deposit line without a routing number" "$?" 1
grep -qiF "Employee 1001: deposit line PPD22 of 250.00 (line CCCCCCCC-0000-0000-0000-000000000001) has no routing number." <<<"$log" \
  || fail "the deposit line is not named: $log"
expect "transfers made beside a bad deposit line" "$(sql "SELECT COUNT(*) FROM CAchTransfers")" "$transfers_before"
sql "DELETE FROM EPayHistDetail WHERE GUIDFIELD = 'CCCCCCCC-0000-0000-0000-000000000001'" >/dev/null

# ---------------------------------------------- a failing procedure leaves no transfer behind
cat >"$home/failing.sql" <<'EOF'
DROP PROCEDURE dbo.DunMarsh_GenAchTransactions
GO
CREATE PROCEDURE dbo.DunMarsh_GenAchTransactions @calendarId varchar(40)
AS
    INSERT INTO CAchTransfers (co, calendarId, status) VALUES ('DEMO', @calendarId, 'half')
    RAISERROR('The bank file set-up is incomplete', 16, 1)
GO
EOF
"$build/bin/vosk-sql" "$home/failing.sql" >/dev/null || fail "the failing procedure could not be made"
log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal")
expect "exit status of a failing procedure" "$?" 1
errors=$(sed -n 's/^[^ ]* [^ ]* error *//p' <<<"$log")
expect "errors of a failing procedure" "$(sed 's/.*\(The bank file set-up is incomplete\).*/\1/' <<<"$errors")" \
  $'The bank file set-up is incomplete\nError generating ACH transactions.  Try resubmitting job.'
expect "transfers of a failing procedure" "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE status = 'half'")" 0

finish "ACH steps"
