#!/usr/bin/env bash
# The EFT debit step as a job on the demo database, in a private runtime home:
#   - a batch whose folder cannot be written: the job fails naming the file, every payment keeps
#     its printDate, no ledger entry and no file is left; once the folder is writable again the
#     next run writes every payment: two generic-layout methods numbered by one counter (167
#     characters and CR LF a line), the comma-separated file with its header once and its trailer
#     last, the unusable payment taken out of the batch, one ledger entry per payment posted, the
#     report queued for the batch; a third run replaces its ledger entries rather than adding;
#   - a run that ends after its files are in place but before its commit leaves no file, no
#     ledger entry and the batch whole;
#   - the property dialog through vosk-job --edit: zeros filled in, the printer chosen whatever
#     its letter case, an unknown printer refused, a job that names its batch not edited.
# Usage: eft_debit_job_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
sql_separator='|'
source "$src/tests/lib/home.sh" taxmoney_eft_debit
on_exit() { chmod -R u+w "$home" 2>/dev/null; }

# As root a folder's mode does not stop a write: the job then runs without the capabilities that
# pass over file modes.
asuser=()
if [ "$(id -u)" -eq 0 ]; then
  asuser=(setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --)
fi

job() {
  "${asuser[@]}" "$build/bin/vosk-job" --plain "$@" 2>&1
}

load_demo "$out"

# One tax payment by EFT debit from the account EFT-OP, checked 12/04/2026 for 11/15/2026:
# payment CODE AMOUNT NAME NUMBER METHOD FILE-RECORD PRINT-DATE TRANS-ENDING (a payment belongs
# to the batch its print date names).
payment() {
  printf "INSERT INTO CMiscCheckHist (co, code, checkType, checkDate, date2, amount, name, bankAccount, number,
                                 paymentMethod, fileRecord, printDate, Trans)
     VALUES ('DEMO', '%s', 'Tax', '2026-12-04', '2026-11-15', %s, '%s', 'EFT-OP', %s, '%s', '%s', '%s',
             '00000000-0000-0000-0000-0000000000%s')" "$@"
}

batch='12/11/2026 14:05:00'
digits=12112026140500
folder=$home/eft-out
mkdir -p "$folder"
sql "UPDATE Company SET federalId = '94-1234567' WHERE co = 'DEMO'
     INSERT INTO SFolder (folderName, path) VALUES ('ACH', '$folder/')
     INSERT INTO CBankAccount (co, accountId, description, postGL) VALUES ('DEMO', 'EFT-OP', 'Tax debits', 1)
     INSERT INTO SEftPaymentMethod (methodName, format, headerLine, trailerLine) VALUES ('NY-CSV', 'CSV', 'co,amount', 'END,1')
     $(payment GAWH 100.00 GA 11 'EFT Debit GA' GA-1 "$batch" A1)
     $(payment WVWH 200.00 WV 12 'EFT Debit WV' WV-1 "$batch" A2)
     $(payment NYUC 10.00 NY 13 NY-CSV DEMO,10.00 "$batch" A3)
     $(payment GAWH 55.00 GA 14 'EFT Debit GA' '' "$batch" A4)
     $(payment GAWH 77.00 GA 15 'EFT Debit GA' OTHER '12/10/2026 09:00:00' A5)" >/dev/null

in_batch() {
  sql "SELECT COUNT(*) FROM CMiscCheckHist WHERE printDate = '$batch'"
}
ledger() {
  sql "SELECT COUNT(*) FROM SBGLEntry WHERE entryType = 'TaxPayment'"
}
expect "payments in the batch before the runs" "$(in_batch)" 4

# ------------------------------------------------------------- a folder that cannot be written
chmod 555 "$folder"
log=$(job VoskProcPayroll.EFTDebit co=DEMO "Batch=$batch" BatchFilerId=000000123 MasterInquiryPin=0042 \
  FileSequenceNumber=7 PrintReport=1 ReportPrinterName=PLAIN)
expect "exit status with a read-only folder" "$?" 1
grep -qF "Unable to open output file for EFT Debit GA file [$folder/EFT_DEBIT_GA_$digits.txt]" <<<"$log" \
  || fail "the failure does not name the file: $log"
expect "payments in the batch after the failed run" "$(in_batch)" 4
expect "ledger entries after the failed run" "$(ledger)" 0
expect "files after the failed run" "$(ls -A "$folder")" ""
expect "report jobs after the failed run" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'ReportPrint'")" 0

# ------------------------------------- a run that ends after its files are in place, uncommitted
chmod 755 "$folder"
log=$(VOSK_FAULT_POINT=EFTDebit.BeforeCommit job VoskProcPayroll.EFTDebit co=DEMO "Batch=$batch" \
  BatchFilerId=000000123 MasterInquiryPin=0042 FileSequenceNumber=7 PrintReport=1 ReportPrinterName=PLAIN)
expect "exit status of a run ended before its commit" "$?" 1
expect "payments in the batch after the run ended before its commit" "$(in_batch)" 4
expect "ledger entries after the run ended before its commit" "$(ledger)" 0
expect "files after the run ended before its commit" "$(ls -A "$folder")" ""

# ----------------------------------------------------------------- the same batch, folder fixed
today=$(date +%Y%m%d)
log=$(job VoskProcPayroll.EFTDebit co=DEMO "Batch=$batch" BatchFilerId=000000123 MasterInquiryPin=0042 \
  FileSequenceNumber=7 PrintReport=1 ReportPrinterName=PLAIN)
expect "exit status of the run after the fix" "$?" 0
expect "files of the run after the fix" "$(ls -A "$folder" | sort)" \
  "CSV_NY-CSV_$digits.csv
EFT_DEBIT_GA_$digits.txt
EFT_DEBIT_WV_$digits.txt"
pad() { printf '%-167s\r\n' "$1"; }
expect "the GA file" "$(od -c <"$folder/EFT_DEBIT_GA_$digits.txt")" \
  "$(pad "0000001230042${today}0070001GA-1" | od -c)"
expect "the WV file (the counter goes on)" "$(od -c <"$folder/EFT_DEBIT_WV_$digits.txt")" \
  "$(pad "0000001230042${today}0070002WV-1" | od -c)"
expect "the comma-separated file" "$(od -c <"$folder/CSV_NY-CSV_$digits.csv")" \
  "$(printf 'co,amount\r\nDEMO,10.00\r\nEND,1\r\n' | od -c)"
expect "payments left in the batch" \
  "$(sql "SELECT Trans FROM CMiscCheckHist WHERE printDate = '$batch' ORDER BY Trans")" \
  "00000000-0000-0000-0000-0000000000A1
00000000-0000-0000-0000-0000000000A2
00000000-0000-0000-0000-0000000000A3"
grep -qF "Invalid data in CMiscCheckHist, record skipped, printDate reset to NULL!" <<<"$log" \
  || fail "the unusable payment is not reported: $log"
expect "the other batch's payment" \
  "$(sql "SELECT COUNT(*) FROM CMiscCheckHist WHERE Trans = '00000000-0000-0000-0000-0000000000A5' AND printDate IS NOT NULL")" 1
expect "ledger entries" \
  "$(sql "SELECT Trans, co, amount, accountId, checkNumber, reference, memo FROM SBGLEntry WHERE entryType = 'TaxPayment'
          ORDER BY Trans")" \
  "00000000-0000-0000-0000-0000000000A1|DEMO|100|EFT-OP|11|GAWH|EFT File name EFT_DEBIT_GA_$digits.txt
00000000-0000-0000-0000-0000000000A2|DEMO|200|EFT-OP|12|WVWH|EFT File name EFT_DEBIT_WV_$digits.txt
00000000-0000-0000-0000-0000000000A3|DEMO|10|EFT-OP|13|NYUC|EFT File name CSV_NY-CSV_$digits.csv"
grep -qF 'GRAND TOTAL (all files) = $310.00' <<<"$log" || fail "no grand total: $log"
report=$(sql "SELECT properties FROM SJob WHERE jobClass = 'ReportPrint'")
for want in "YYYPrintDate=" "ReportCode=RP_950_3103" "ReportPrinterName=PLAIN"; do
  grep -qF "$want" <<<"$report" || fail "the report job lacks $want: $report"
done
ls -A "$folder" | grep -q partial && fail "a staged file is left: $(ls -A "$folder")"

# A third run writes the files again and replaces its ledger entries.
log=$(job VoskProcPayroll.EFTDebit co=DEMO "Batch=$batch" BatchFilerId=000000123 MasterInquiryPin=0042 \
  FileSequenceNumber=7 PrintReport=0)
expect "exit status of the third run" "$?" 0
expect "ledger entries after the third run" "$(ledger)" 3
grep -qF "Skipping EFT Debit Transactions Report (RP_950_3103) at user's request." <<<"$log" \
  || fail "the skipped report is not logged: $log"

# ------------------------------------------------------------------------------- the dialog
edited=$("$build/bin/vosk-job" VoskProcPayroll.EFTDebit co=DEMO Other=x --edit BatchFilerId=123 \
  FileSequenceNumber=0 MasterInquiryPin=42 PrintReport=Yes ReportPrinterName=plain 2>&1)
expect "exit status of an edit" "$?" 0
block=$(tr '&' '\n' <<<"$edited" | sort)
expect "the edited block" "$block" \
  "BatchFilerId=000000123
FileSequenceNumber=001
MasterInquiryPin=0042
Other=x
PrintReport=1
ReportPrinterName=PLAIN"
edited=$("$build/bin/vosk-job" VoskProcPayroll.EFTDebit co=DEMO --edit ReportPrinterName=LASER 2>&1)
expect "exit status of an unknown printer" "$?" 1
grep -qF 'The printer "LASER" is not one of the system' <<<"$edited" || fail "an unknown printer: $edited"
edited=$("$build/bin/vosk-job" VoskProcPayroll.EFTDebit co=DEMO "Batch=$batch" --edit BatchFilerId=1 2>&1)
expect "exit status of a job that names its batch" "$?" 1

finish "EFT debit step"
