#!/usr/bin/env bash
# The transfer step and the ACH steps together on the demo payroll (scripts/demo.sh), in a private
# runtime home:
#   - the payroll's transfer checks sent by ACH, its direct deposits and an agency paid by ACH
#     become ACH transfers (each check once, with the offsets that balance them) and entries of one
#     NACHA file that the outside validator accepts; the file's transfer debits add up to the
#     transfer checks, its debits to its credits;
#   - the transfers reach the bureau's ledger once, as impounds into its trust account;
#   - the transfer step run again replaces its checks: the ACH step then keeps one transfer per
#     check, and after the file is written it sends none of the replaced money again;
#   - a second run writes nothing; "Recreate File" (Recreate=1): the batch written again gives the
#     same entries and no second ledger entry.
# Usage: ach_transfers_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
sql_separator='|'
source "$src/tests/lib/home.sh" taxmoney_ach_transfers

job() {
  "$build/bin/vosk-job" --plain "$@" 2>&1
}

cents() { awk '{ printf "%.2f", $1 }'; }

# The entries of a NACHA file: transaction code, amount in cents, individual id, one a line.
entries() {
  tr -d '\r' <"$1" | awk '/^6/ && length($0) == 94 { print substr($0, 2, 2) "|" substr($0, 30, 10) + 0 "|" substr($0, 40, 15) }' |
    sed 's/ *$//'
}

VOSK_DEMO_CHAIN=calculation run_demo "$out"

cal=DEMO-B-2024-03
outdir=$home/output/DEMO
# The agency checks the chain's agency step wrote are left out: this test writes the one it sends.
sql "DELETE FROM CAgencyCheckLine
     DELETE FROM CMiscCheckHist WHERE co = 'DEMO' AND checkType = 'Agency'" >/dev/null

# Net pay by check into the payroll account; direct deposits, taxes and the bureau's invoice by ACH
# from the operating account into the bureau's trust account; the child-support agency paid by ACH
# from the trust account.
sql "INSERT INTO CBankAccount (co, accountId, description, transit, account, accountType, postGL)
       VALUES ('DEMO', 'DEMO-OPERATING', 'Operating account', '121000358', '000555000111', 0, 0)
     DELETE FROM CTransfer WHERE co = 'DEMO' AND kind IN ('Paychecks', 'DirDep')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Paychecks', '2015-04-01', 'DEMO-OPERATING', 'DEMO-PAYROLL', '+0', 'Check')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'DirDep', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-1', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Tax', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', 'Due-2', 'ACH')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId, dateRule, method)
       VALUES ('DEMO', 'Billing', '2015-04-01', 'DEMO-OPERATING', 'SB-TRUST', '+0', 'ACH')
     UPDATE EPayHist SET accountId = NULL WHERE co = 'DEMO'
     UPDATE Company SET federalId = '94-1234567' WHERE co = 'DEMO'
     UPDATE CAgency SET payMethod = 'ACH', achTransit = '121000248', achAccount = 'SDU-1' WHERE co = 'DEMO' AND agency = 'CASDU'
     INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, checkDate, date2, amount, name, bankAccount,
                                 remittanceSegments, status)
       VALUES ('DEMO', '$cal', 'CASDU', 'Agency', '2024-02-09', '2024-02-09', 125.00, 'CA SDU', 'SB-TRUST',
               '1*RMR*CS*CASE77**125.00\\', 'P')
     INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination, immediateDestinationName,
                            immediateOrigin, originatingDFI, immediateOriginName, fileIdModifier, nonDirDepAsCCD)
       VALUES ('MAIN', '', '', '091000019', 'FIRST BANK', '1941234567', '091000019', 'PAYROLL BUREAU', 'A', 1)" >/dev/null
billed=$(sql "SELECT COUNT(*) FROM SInvoices WHERE calendarId = '$cal'")
[ "$billed" -ge 1 ] || fail "the demo payroll has no invoice"

job VoskProcPayroll.GenTaxLiab co=DEMO "CalendarId=$cal" >/dev/null || fail "the liability step failed"
log=$(job VoskProcPayroll.GenTransfers co=DEMO "CalendarId=$cal") || fail "the transfer step failed: $log"

# The transfer checks sent by ACH: kind|amount, and their sum.
ach_checks() {
  sql "SELECT code, achAmount FROM CMiscCheckHist WHERE calendarId = '$cal' AND checkType = 'Transfer'
       AND status = 'Z' AND paymentMethod = 'ACH' ORDER BY code, achAmount"
}
ach_total=$(sql "SELECT SUM(achAmount) FROM CMiscCheckHist WHERE calendarId = '$cal' AND checkType = 'Transfer'
                 AND status = 'Z' AND paymentMethod = 'ACH'" | cents)
kinds=$(ach_checks | cut -d'|' -f1 | sort -u | tr '\n' ' ')
expect "kinds of transfers sent by ACH" "$kinds" "Billing DirDep Tax "

# ------------------------------------------------------------------ the ACH transaction step
# The transfer records (not the offsets) of the payroll: kind|amount|from account|to account.
transfer_records() {
  sql "SELECT discretionary, debitAmount, account, accountID FROM CAchTransfers
       WHERE calendarId = '$cal' AND entrydesc = 'Transfer' AND skipFlag = 0 ORDER BY discretionary, debitAmount"
}
for run in 1 2; do
  log=$(job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal") || fail "the ACH transaction step failed: $log"
done
# The payroll's two direct deposits (1,394.07 net pay, 50.00 of a garnishment to the agency's
# account), not its other deduction lines, paid out of the trust account.
expect "direct deposits and their offset" \
  "$(sql "SELECT skipFlag, transCode, account, creditAmount, debitAmount FROM CAchTransfers
          WHERE calendarId = '$cal' AND entrydesc = 'DirDep' ORDER BY skipFlag, creditAmount")" \
  $'0|22|5500990417|50|0\n0|22|4401238890|1394.07|0\n1|27|000987654321|0|1444.07'
expect "one transfer record per check sent by ACH, after two runs" \
  "$(transfer_records | cut -d'|' -f1,2)" "$(ach_checks)"
expect "transfers drawn from the operating account into the trust account" \
  "$(transfer_records | cut -d'|' -f3,4 | sort -u)" "000555000111|SB-TRUST"
# Each kind's offset pays its money into the trust account: per kind, the offset is the sum.
expect "transfer offsets" \
  "$(sql "SELECT discretionary, creditAmount, account, transCode FROM CAchTransfers WHERE calendarId = '$cal'
          AND entrydesc = 'Transfer' AND skipFlag = 1 ORDER BY discretionary")" \
  "$(sql "SELECT code, SUM(achAmount), '000987654321', '22' FROM CMiscCheckHist WHERE calendarId = '$cal'
          AND checkType = 'Transfer' AND status = 'Z' AND paymentMethod = 'ACH' GROUP BY code ORDER BY code")"
expect "the billing transfer's invoice number" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE calendarId = '$cal' AND discretionary = 'Billing' AND skipFlag = 0
          AND achMemo IN (SELECT CONVERT(varchar(10), number) FROM SInvoices WHERE calendarId = '$cal')")" "$billed"
expect "the agency payment and its offset" \
  "$(sql "SELECT entryType, transCode, account, creditAmount, debitAmount, skipFlag FROM CAchTransfers
          WHERE calendarId = '$cal' AND entrydesc = 'Agency' ORDER BY skipFlag")" \
  $'ChldSuppCTX|22|SDU-1|125|0|0\nPay|27|000987654321|0|125|1'
expect "the agency check is sent by ACH, not printed" \
  "$(sql "SELECT status, paymentMethod FROM CMiscCheckHist WHERE calendarId = '$cal' AND checkType = 'Agency'")" "Z|ACH"

# The transfer step run again replaces its checks: one record per check still, none for the old.
log=$(job VoskProcPayroll.GenTransfers co=DEMO "CalendarId=$cal") || fail "the second transfer run failed: $log"
job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal" >/dev/null || fail "the ACH step failed after new transfers"
expect "transfer records after the transfers were made again" "$(transfer_records | cut -d'|' -f1,2)" "$(ach_checks)"
expect "records whose check is gone" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers a WHERE a.calendarId = '$cal' AND a.entrydesc = 'Transfer' AND a.skipFlag = 0
          AND NOT EXISTS (SELECT 1 FROM CMiscCheckHist m WHERE CAST(m.Trans AS varchar(40)) = a.sourceGuid)")" 0

# ------------------------------------------------------------------------------ the ACH file
sql "UPDATE CAchTransfers SET achBatch = 'DEMO-1' WHERE calendarId = '$cal' AND entrydesc IN ('DirDep', 'Agency', 'Transfer')" >/dev/null
ledger_before=$(sql "SELECT COUNT(*) FROM SBGLEntry")
log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=DEMO-1 AchSetup=MAIN) || fail "the ACH file step failed: $log"
file=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = 'DEMO-1'")
if [ -z "$file" ] || [ ! -f "$file" ]; then
  fail "no file written for the demo payroll: $log"
  file=/dev/null
fi
node "$src/tests/procpayroll/taxmoney/ach/validators/outside_check.mjs" "$build/ach-validators/node_modules" ach "$file" ||
  fail "the outside validator refuses the demo payroll's file $file"
expect "the transfer debits in the file" \
  "$(entries "$file" | awk -F'|' '$1 == 27 && $3 == "DEMO" { s += $2 } END { printf "%.2f", s / 100 }')" "$ach_total"
expect "entries of the file with no trace number" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE achBatch = 'DEMO-1' AND traceNumber IS NULL")" 0
debits=$(entries "$file" | awk -F'|' '$1 == 27 || $1 == 37 { s += $2 } END { print s + 0 }')
credits=$(entries "$file" | awk -F'|' '$1 == 22 || $1 == 32 { s += $2 } END { print s + 0 }')
expect "the file's debits against its credits" "$debits" "$credits"
# One impound per transfer into the trust account, together the money the transfers moved.
expect "impounds of the transfers" \
  "$(sql "SELECT COUNT(*), -SUM(amount) FROM SBGLEntry WHERE entryType IN ('ImpTax', 'ImpDirDep', 'ImpBilling')
          AND calendarId = '$cal'" | awk -F'|' '{ printf "%s|%.2f", $1, $2 }')" \
  "$(ach_checks | wc -l)|$ach_total"

# Transfers made once more after the file: the money that went is not sent again.
log=$(job VoskProcPayroll.GenTransfers co=DEMO "CalendarId=$cal") || fail "the third transfer run failed: $log"
job VoskProcPayroll.GenAchTrans co=DEMO "CalendarId=$cal" >/dev/null || fail "the ACH step failed after the file"
expect "transfer records outside a file after the file was sent" \
  "$(sql "SELECT COUNT(*) FROM CAchTransfers WHERE calendarId = '$cal' AND entrydesc = 'Transfer'
          AND ISNULL(achBatch, '') = ''")" 0

# ------------------------------------------------------------------------- Recreate File
ledger_after=$(sql "SELECT COUNT(*) FROM SBGLEntry")
[ "$ledger_after" -gt "$ledger_before" ] || fail "the file added nothing to the ledger"
# Run again without the request, the step writes no second file and no second row.
log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=DEMO-1 AchSetup=MAIN) || fail "the second run failed: $log"
grep -qF "ACH batch 'DEMO-1' was written to $file: no second file is written." <<<"$log" ||
  fail "the second run does not say it wrote nothing: $log"
expect "file rows after a second run" "$(sql "SELECT COUNT(*) FROM CAchTransfersFile WHERE achBatch = 'DEMO-1'")" 1
log=$(job VoskProcPayroll.CreateAch co=DEMO AchBatch=DEMO-1 AchSetup=MAIN Recreate=1) ||
  fail "recreating the file failed: $log"
grep -qF "ACH batch 'DEMO-1' was written to $file before: the file is recreated." <<<"$log" ||
  fail "the recreation is not reported: $log"
again=$(sql "SELECT achFileName FROM CAchTransfersFile WHERE achBatch = 'DEMO-1' AND achFileName <> '$file'")
if [ -n "$again" ] && [ -f "$again" ]; then
  expect "the recreated file's entries" "$(tr -d '\r' <"$again" | grep '^6')" "$(tr -d '\r' <"$file" | grep '^6')"
else
  fail "no recreated file: $log"
fi
expect "ledger entries after the recreation" "$(sql "SELECT COUNT(*) FROM SBGLEntry")" "$ledger_after"

finish "ACH transfers of the demo payroll"
