#!/usr/bin/env bash
# The demo company's first quarter of 2024, from the demo's year (fixture demo_year): the quarterly
# wage-file step writes CAQTR's California wage file, and the quarterly task step fills CAQTR's
# client return and pays CAPAY.
#  - The wage file has one employee record per employee with California wages, its unemployment
#    wages, income tax wages and withholding equal to the employee's sums of the quarter's
#    history written here, and the employer total counts the employees paid for a period that
#    covers the 12th of each month; the task is done.
#  - The return's totals page states the quarter's California unemployment wages and the
#    unemployment, training, disability and income tax of its checks, and how many employees had
#    unemployment wages, each equal to a sum of the quarter's history written here; its
#    continuation pages (seven employees each) list every such employee once.
#  - CAPAY deposits what the quarter's liabilities of the four taxes still owe (their sum less
#    the ones a payroll's deposit already took), as one deposit and its tax check; a second run
#    finds that deposit and deposits nothing more.
#  - A company whose account is only applied for is not filed: the second quarter's wage file
#    fails naming the company and its tax code, makes no file and leaves its task open.
# With "pg" as the third argument on the server's copy of the year (fixture demo_year_pg).
# Usage: demo_quarter_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" quarterly_demo "${3:-}"
use_demo_year "${3:-}"

quarter="h.co = 'DEMO' AND h.checkDate >= '2024-01-01' AND h.checkDate < '2024-04-01'"
lines="FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE $quarter AND d.det = 'T'"
money() { awk -v v="${1:-0}" 'BEGIN { printf "%.2f", v + 0 }'; }

# A packed property block's value of KEY ("%25", "%26", "%3D" unescaped).
value() {  # value PACKED KEY
  awk -v text="$1" -v key="$2" 'BEGIN {
    n = split(text, entries, "&")
    for (i = 1; i <= n; i++) {
      at = index(entries[i], "=")
      k = at ? substr(entries[i], 1, at - 1) : entries[i]
      v = at ? substr(entries[i], at + 1) : ""
      gsub(/%3D/, "=", k); gsub(/%26/, "\\&", k); gsub(/%25/, "%", k)
      if (k == key) { gsub(/%3D/, "=", v); gsub(/%26/, "\\&", v); gsub(/%25/, "%", v); print v; exit }
    }
  }'
}

# ------------------------------------------------------------------ the wage file
printf 'DEMO-CAQTR-2024Q1-MM\n' >"$home/tasks.lst"
if ! "$build/bin/vosk-job" VoskProcPayroll.QtrMagMedia co=DEMO TaskCode=CAQTR preparer=BUREAU \
    "OutputFilename1=$home/ca.dat" "TransmittalFilename=$home/ca_list.txt" "MTDataFilename=$home/ca_master.txt" \
    "TaskListFile=$home/tasks.lst" >"$home/wage.out" 2>&1; then
  setup_failed "the wage-file step failed" "$home/wage.out"
fi
[ -f "$home/ca.txt" ] || setup_failed "no wage file" "$home/wage.out"
# SSN, unemployment wages, income tax wages and withholding of each employee record, in cents.
got=$(tr -d '\r' <"$home/ca.txt" | awk '/^S/ { printf "%s %d %d %d\n", substr($0, 2, 9), substr($0, 64, 14),
  substr($0, 177, 14), substr($0, 191, 14) }' | sort)
# (the SSN's dashes are dropped here: the server's collation takes no REPLACE)
cents() { awk '{ ssn = $1; gsub(/-/, "", ssn); printf "%s %d %d %d\n", ssn, $2 * 100 + ($2 < 0 ? -0.5 : 0.5), $3 * 100 + 0.5, $4 * 100 + 0.5 }'; }
want=$(sql "SELECT e.ssn, SUM(CASE WHEN d.detCode = 'CASUI' THEN d.hours ELSE 0 END),
  SUM(CASE WHEN d.detCode = 'CASIT' THEN d.hours ELSE 0 END), SUM(CASE WHEN d.detCode = 'CASIT' THEN d.amount ELSE 0 END)
  FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) JOIN EInfo e ON e.co = h.co AND e.ID = h.id
  WHERE $quarter AND d.det = 'T' AND d.detCode IN ('CASUI', 'CASIT') GROUP BY e.ssn
  HAVING SUM(CASE WHEN d.detCode = 'CASUI' THEN d.hours ELSE 0 END) > 0 OR SUM(CASE WHEN d.detCode = 'CASIT' THEN d.hours ELSE 0 END) > 0
      OR SUM(CASE WHEN d.detCode = 'CASIT' THEN d.amount ELSE 0 END) > 0" | cents | sort)
expect "the wage file's employee records" "$got" "$want"
# The employees paid for a period that covers the 12th of January, February and March: the pay
# periods of the calendar entries that hold the day, and the employees of each entry's pay
# frequency with a check of its date.
months=""
for day in 2024-01-12 2024-02-12 2024-03-12; do
  months+=$(sql "SELECT COUNT(DISTINCT e.ID) FROM CCalendar c
    JOIN EInfo e ON e.co = c.co AND e.payFrequency = c.payFrequency
    JOIN EPayHist h ON h.co = c.co AND h.id = e.ID AND h.checkDate = c.checkDate AND ISNULL(h.IsVoid, 0) = 0
    WHERE c.co = 'DEMO' AND c.periodBegin <= '$day' AND c.periodEnd >= '$day'
      AND EXISTS (SELECT 1 FROM EPayHistDetail d WHERE d.TRANS = CAST(h.TRANS AS varchar(40)) AND d.det = 'T'
                  AND d.detCode = 'CASUI')")" "
done
[ "$months" != "0 0 0 " ] || fail "no employee of the demo was paid for a period covering a 12th"
expect "the employer total's month counts" \
  "$(tr -d '\r' <"$home/ca.txt" | awk '/^T/ { printf "%d %d %d ", substr($0, 227, 7), substr($0, 234, 7), substr($0, 241, 7) }')" \
  "$months"
expect "the wage file's task" "$(sql "SELECT status FROM STaxTask WHERE taskId = 'DEMO-CAQTR-2024Q1-MM'")" Done

# ------------------------------------------------------------------ the return
if ! "$build/bin/vosk-job" VoskProcPayroll.QtrTask co=DEMO copyType=Client PDF=1 "PDF_Path=$home/" \
    taskId0=DEMO-CAQTR-2024Q1-CL >"$home/return.out" 2>&1; then
  setup_failed "the return's task step failed" "$home/return.out"
fi
expect "the return's action" "$(sql "SELECT action FROM STaxTaskAction WHERE taskId = 'DEMO-CAQTR-2024Q1-CL'")" Done
pages=$(sql "SELECT CONVERT(varchar(8000), formData) FROM STaxTaskAction WHERE taskId = 'DEMO-CAQTR-2024Q1-CL'")
totals=$(value "$pages" 0001)
expect "the totals page's form" "$(value "$totals" TaxFormCode)" CA-DE9
expect "the quarter's unemployment wages" "$(money "$(value "$totals" 3)")" \
  "$(money "$(sql "SELECT SUM(d.hours) $lines AND d.detCode = 'CASUI'")")"
field=5
for code in CASUI CAETT CASDI CASIT; do
  expect "the quarter's $code" "$(money "$(value "$totals" $field)")" \
    "$(money "$(sql "SELECT SUM(d.amount) $lines AND d.detCode = '$code'")")"
  field=$((field + 2))
done
paid=$(sql "SELECT COUNT(*) FROM (SELECT h.id $lines AND d.detCode = 'CASUI' GROUP BY h.id HAVING SUM(d.hours) <> 0) x")
expect "employees with unemployment wages" "$(value "$totals" 12)" "$paid"
[ "$paid" -gt 0 ] || fail "the demo's quarter has no employee with unemployment wages"

# The continuation pages: seven employees a page, every one once.
listed=()
page=2
while :; do
  key=$(printf '%04d' "$page")
  text=$(value "$pages" "$key")
  [ -n "$text" ] || break
  expect "page $key's form" "$(value "$text" TaxFormCode)" CA-DE9C
  for n in 1 2 3 4 5 6 7; do
    ssn=$(value "$text" $((100 + n)))
    [ -n "$ssn" ] && listed+=("$ssn")
  done
  page=$((page + 1))
done
expect "continuation pages" "$((page - 2))" "$(((paid + 6) / 7))"
expect "the employees listed" "$(printf '%s\n' "${listed[@]}" | sort)" \
  "$(sql "SELECT e.ssn FROM EInfo e WHERE e.co = 'DEMO' AND e.ID IN (SELECT h.id $lines AND d.detCode = 'CASUI'
          GROUP BY h.id HAVING SUM(d.hours) <> 0) ORDER BY e.ssn" | sort)"

# ------------------------------------------------------------------ the payment
liabilities="FROM CTaxLiability WHERE co = 'DEMO' AND tcode IN ('CASUI', 'CAETT', 'CASDI', 'CASIT')
  AND checkDate >= '2024-01-01' AND checkDate < '2024-04-01'"
all=$(sql "SELECT ISNULL(SUM(amount), 0) $liabilities")
deposited=$(sql "SELECT ISNULL(SUM(amount), 0) $liabilities AND depositId IS NOT NULL")
owed=$(money "$(awk -v a="$all" -v d="$deposited" 'BEGIN { print a - d }')")
pay() {
  "$build/bin/vosk-job" VoskProcPayroll.QtrTask co=DEMO copyType=Payment printer=CHK taskId0=DEMO-CAPAY-2024Q1 \
    >"$home/pay.out" 2>&1 || setup_failed "the payment's task step failed" "$home/pay.out"
}
pay
deposits="FROM CTaxDeposit WHERE co = 'DEMO' AND process = 2024033199"
if [ "$owed" = "0.00" ]; then
  expect "a quarter that owes nothing" "$(sql "SELECT lastResult FROM STaxTask WHERE taskId = 'DEMO-CAPAY-2024Q1'")" \
    "Zero Balance, no payment nec."
  expect "deposits of a quarter that owes nothing" "$(sql "SELECT COUNT(*) $deposits")" 0
else
  expect "the payment's deposit" "$(money "$(sql "SELECT amount $deposits")")" "$owed"
  expect "the payment's result" "$(sql "SELECT lastResult FROM STaxTask WHERE taskId = 'DEMO-CAPAY-2024Q1'")" \
    "Payment Made"
  expect "what the quarter owes after its payment" "$(money "$(sql "SELECT ISNULL(SUM(amount), 0) $liabilities AND depositId IS NULL")")" 0.00
  expect "the deposit's check" "$(sql "SELECT status FROM CMiscCheckHist WHERE checkType = 'Tax' AND co = 'DEMO'
    AND process = 2024033199")" T
  expect "check print jobs" "$(sql "SELECT COUNT(*) FROM SJob WHERE jobClass = 'PrintTaxChecks'")" 1
  pay
  expect "deposits after a second run" "$(sql "SELECT COUNT(*) $deposits")" 1
  expect "the second run's result" "$(sql "SELECT lastResult FROM STaxTask WHERE taskId = 'DEMO-CAPAY-2024Q1'")" \
    "Payment Reprinted"
fi
# ------------------------------------------------------------------ no account, no filing
sql "UPDATE CTax SET taxId = 'Applied for 2024' WHERE co = 'DEMO' AND tcode = 'CASUI'" >/dev/null
printf 'DEMO-CAQTR-2024Q2-MM\n' >"$home/tasks2.lst"
"$build/bin/vosk-job" VoskProcPayroll.QtrMagMedia co=DEMO TaskCode=CAQTR preparer=BUREAU \
  "OutputFilename1=$home/ca2.dat" "TransmittalFilename=$home/ca2_list.txt" "MTDataFilename=$home/ca2_master.txt" \
  "TaskListFile=$home/tasks2.lst" >"$home/wage2.out" 2>&1
expect "the wage file of a company without its account" "$?" 1
grep -q "Company DEMO has only applied for its account number for CASUI in force on 06/30/2024" "$home/wage2.out" ||
  fail "the refusal names no company and tax code: $(cat "$home/wage2.out")"
[ ! -e "$home/ca2.txt" ] || fail "a wage file was made for a company without its account"
expect "the task of a company without its account" \
  "$(sql "SELECT status FROM STaxTask WHERE taskId = 'DEMO-CAQTR-2024Q2-MM'")" Ready
finish "the demo's first quarter of 2024"
