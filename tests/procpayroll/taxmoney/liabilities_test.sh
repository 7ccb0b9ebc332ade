#!/usr/bin/env bash
# The tax liability step on the demo payroll (scripts/demo.sh), in a private runtime home:
#   - for each of the three payrolls the liabilities by tax code equal the register's tax totals
#     (employee and employer lines) to the cent, and one query over the committed history finds no
#     code whose sums differ;
#   - a second run writes the very same rows, each deposited one still in its deposit; the next
#     payroll's deposit step then deposits nothing twice (every deposit pays what its liabilities
#     owe, and each liability is in at most one deposit);
#   - a run that would change a deposited liability is refused naming the deposit and changes
#     nothing; so is the procedure called on its own;
#   - a failing first procedure stops the step with its two error lines and leaves every row as it
#     was, and so does a procedure failing late in the run; an entry that does not exist (its name
#     holding a quote) is refused the same way;
#   - amounts recomputed from tax tables: labor distribution ("D"), untouched ("V"), taxable wages
#     times the company's rate;
#   - the MO discount booked as a MODSC liability, to the cent;
#   - the social security deferral, only once the company has the COVID codes;
#   - tax escrow entries in the bureau's ledger for a "Full" tax service, none for a tax never
#     deposited, a credit's negated, and once however often the step runs.
# Usage: liabilities_test.sh SOURCE-DIR BUILD-DIR [pg]
# With "pg" the same runs on the PostgreSQL server VOSK_PG names (the demo makes its database there
# and names it as the home's "Vosk", which the programs then use); skipped (77) without one.
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" taxmoney_liabilities "${3:-}" vosk_taxmoney_liabilities

job() {
  "$build/bin/vosk-job" --plain VoskProcPayroll.GenTaxLiab co=DEMO "CalendarId=$1" 2>&1
}

rows() {
  sql "SELECT calendarId, tcode, transtype, liabilityDate, process, amount, taxable, seq FROM CTaxLiability
       ORDER BY calendarId, seq"
}

run_demo "$out"

calendars="DEMO-S-2024-01 DEMO-B-2024-02 DEMO-B-2024-03"

# ------------------------------------------------------------------ the register's tax totals
for calendar in $calendars; do
  log=$(job "$calendar") || fail "the step failed on $calendar: $log"
  printed=$(sed -n "/^Payroll register of DEMO, $calendar:/,/^  net /p" "$out" | sed -n '/^Totals of/,$p' |
    awk '/^    T / { gsub(",", ""); printf "%s %.2f\n", $2, $3 }' | sort)
  stored=$(sql "SELECT tcode, SUM(amount) FROM CTaxLiability WHERE co = 'DEMO' AND calendarId = '$calendar'
                GROUP BY tcode" | awk -F'\t' '{ printf "%s %.2f\n", $1, $2 }' | sort)
  [ -n "$printed" ] || fail "no tax totals in the register of $calendar"
  [ "$printed" = "$stored" ] || fail "the liabilities of $calendar differ from its register's tax totals:
$(diff <(echo "$printed") <(echo "$stored"))"
  # One query: every code's history sum less its liabilities, exactly 0.
  differing=$(sql "SELECT COUNT(*) FROM (SELECT code, SUM(a) AS diff FROM (
                     SELECT d.detCode AS code, d.amount AS a FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = h.TRANS
                     WHERE h.co = 'DEMO' AND h.calendarId = '$calendar' AND d.det = 'T'
                     UNION ALL
                     SELECT tcode, -amount FROM CTaxLiability WHERE co = 'DEMO' AND calendarId = '$calendar') x
                   GROUP BY code) y WHERE diff <> 0")
  [ "$differing" = 0 ] || fail "$differing tax codes of $calendar whose liabilities differ from the history's sums"
done
grep -q 'result  finished$' <<<"$log" || fail "the step did not say it finished: $log"

# ------------------------------------------------------------------ a second run
# The demo's chain has deposited the payrolls' taxes: which liability each deposit holds, and each
# deposit's amount beside the sum of the liabilities it holds.
marks() {
  sql "SELECT l.calendarId, l.tcode, l.transtype, l.amount, d.name FROM CTaxLiability l
       JOIN CTaxDeposit d ON CONVERT(varchar(40), d.guidfield) = l.depositId ORDER BY l.calendarId, l.tcode"
}
deposits() {
  sql "SELECT d.name, d.amount FROM CTaxDeposit d ORDER BY d.name"
}
# Deposits that do not pay exactly what the liabilities they hold owe, or have no live check.
unsound() {
  sql "SELECT d.name FROM CTaxDeposit d
       WHERE ABS(d.amount - ISNULL((SELECT SUM(l.amount) FROM CTaxLiability l
                                    WHERE l.depositId = CONVERT(varchar(40), d.guidfield)), 0)) >= 0.005
          OR (SELECT COUNT(*) FROM CMiscCheckHist h WHERE h.checkType = 'Tax' AND UPPER(h.Trans) = UPPER(d.Trans)
                AND ISNULL(h.status, '') <> 'V') <> 1"
}
before=$(rows)
marked=$(marks)
paid=$(deposits)
[ -n "$marked" ] || fail "the demo deposited none of its liabilities"
[ -z "$(unsound)" ] || fail "deposits of the demo that do not pay what they hold: $(unsound)"
for calendar in $calendars; do job "$calendar" >/dev/null || fail "the second run failed on $calendar"; done
[ "$before" = "$(rows)" ] || fail "a second run changed the liabilities:
$(diff <(echo "$before") <(rows))"
[ "$marked" = "$(marks)" ] || fail "a second run took liabilities out of their deposits:
$(diff <(echo "$marked") <(marks))"
# The second payroll's liabilities made again, then the last payroll's deposit step: nothing is
# outstanding that a deposit already pays, so no deposit is made twice.
job DEMO-B-2024-02 >/dev/null || fail "the liability step failed once more on DEMO-B-2024-02"
log=$("$build/bin/vosk-job" --plain VoskProcPayroll.GenTaxDep co=DEMO CalendarId=DEMO-B-2024-03 2>&1) ||
  fail "the deposit step failed after the liabilities were made again: $log"
[ "$marked" = "$(marks)" ] || fail "the deposit step after a second liability run deposited again:
$(diff <(echo "$marked") <(marks))"
[ "$paid" = "$(deposits)" ] || fail "the deposits changed after a second liability run:
$(diff <(echo "$paid") <(deposits))"
[ -z "$(unsound)" ] || fail "deposits that do not pay what they hold after a second liability run: $(unsound)"

# A deposited payroll whose history changed since its deposit: its liabilities are not made again.
deposited=$(sql "SELECT TOP 1 l.tcode FROM CTaxLiability l WHERE l.calendarId = 'DEMO-S-2024-01' AND l.tcode = 'FIT'
                 AND l.depositId IS NOT NULL")
[ "$deposited" = FIT ] || fail "DEMO-S-2024-01's FIT liability is not deposited"
name=$(sql "SELECT d.name FROM CTaxLiability l JOIN CTaxDeposit d ON CONVERT(varchar(40), d.guidfield) = l.depositId
            WHERE l.calendarId = 'DEMO-S-2024-01' AND l.tcode = 'FIT'")
sql "UPDATE EPayHistDetail SET amount = amount + 10 WHERE det = 'T' AND detCode = 'FIT' AND TRANS IN
       (SELECT TOP 1 CONVERT(varchar(40), TRANS) FROM EPayHist WHERE calendarId = 'DEMO-S-2024-01' ORDER BY id)" >/dev/null
if log=$(job DEMO-S-2024-01); then fail "a run changing a deposited liability succeeded: $log"; fi
grep -q "error   The FIT liability of this payroll, [0-9.]*, is deposited by tax deposit $name (.*) and would now be [0-9.]*: remove that deposit before the liabilities are made again.$" <<<"$log" ||
  fail "the refusal does not name the deposit $name: $log"
grep -q 'result  failed (-1)' <<<"$log" || fail "the refused run did not fail: $log"
[ "$before" = "$(rows)" ] && [ "$marked" = "$(marks)" ] || fail "a refused run changed the liabilities"
if out2=$("$build/bin/vosk-sql" -e "EXEC KVT_GenTaxLiab_AddCTaxLiability 'DEMO-S-2024-01'" 2>&1); then
  fail "the procedure dropped deposited liabilities: $out2"
fi
named=$(sed -n 's/.*held by tax deposit \(.*\) ([-0-9A-Fa-f]*): remove the deposit before they are made again\.$/\1/p' <<<"$out2")
[ -n "$named" ] && cut -f1 <<<"$paid" | grep -qxF "$named" ||
  fail "the procedure's refusal does not name a deposit of the payroll: $out2"
[ "$before" = "$(rows)" ] && [ "$marked" = "$(marks)" ] || fail "the refused procedure changed the liabilities"
sql "UPDATE EPayHistDetail SET amount = amount - 10 WHERE det = 'T' AND detCode = 'FIT' AND TRANS IN
       (SELECT TOP 1 CONVERT(varchar(40), TRANS) FROM EPayHist WHERE calendarId = 'DEMO-S-2024-01' ORDER BY id)" >/dev/null

# ------------------------------------------------------------------ failures change nothing
# The first procedure deletes the payroll's rows and then fails: the step's transaction takes the
# deletion back.
"$build/bin/vosk-sql" >/dev/null <<'EOF'
DROP PROCEDURE dbo.KVT_GenTaxLiab_AddCTaxLiability
GO
CREATE PROCEDURE dbo.KVT_GenTaxLiab_AddCTaxLiability @calendarId varchar(40)
AS
BEGIN
    DELETE FROM CTaxLiability WHERE calendarId = @calendarId
    RAISERROR('the history of the payroll cannot be read', 16, 1)
END
GO
EOF
if log=$(job DEMO-B-2024-02); then fail "the step succeeded with a failing procedure"; fi
grep -q 'error   Fatal error adding tax liabilities$' <<<"$log" || fail "no fatal error line: $log"
grep -q 'error   .*the history of the payroll cannot be read' <<<"$log" || fail "no database text: $log"
grep -q 'result  failed (-1)' <<<"$log" || fail "the step did not end with Goodbye(-1): $log"
[ "$before" = "$(rows)" ] || fail "a failed run changed the liabilities"
"$build/bin/vosk-sql" "$src/db/schema/230_tax_liabilities.sql" >/dev/null &&
  "$build/bin/vosk-sql" "$src/db/schema/246_payroll_line_groupings.sql" >/dev/null || fail "the procedures could not be restored"

if log=$(job "DEMO-B-2024-02' OR '1' = '1"); then fail "the step succeeded for an entry that does not exist"; fi
grep -q 'Calendar entry not specified or not found' <<<"$log" || fail "no message for a missing entry: $log"
[ "$before" = "$(rows)" ] || fail "a run for a missing entry changed the liabilities"

# ------------------------------------------------------------------ recomputed amounts
# DEMO-B-2024-03: CAETT from its labor distribution (3.00 + 2.50; the negative row does not
# count), CASDI left as withheld, CASUI its taxable wages 4,488.98 x the company's 3% = 134.67
# (134.6694).
sql "DELETE FROM ELaborDist WHERE calendarId = 'DEMO-B-2024-03' AND det = 'T' AND detCode = 'CAETT'
     INSERT INTO ELaborDist (det, detCode, amount, hours, calendarId, CO) VALUES ('T', 'CAETT', 3.00, 0, 'DEMO-B-2024-03', 'DEMO')
     INSERT INTO ELaborDist (det, detCode, amount, hours, calendarId, CO) VALUES ('T', 'CAETT', 2.50, 0, 'DEMO-B-2024-03', 'DEMO')
     INSERT INTO ELaborDist (det, detCode, amount, hours, calendarId, CO) VALUES ('T', 'CAETT', -1.00, 0, 'DEMO-B-2024-03', 'DEMO')
     UPDATE CTax SET noRecompute = 0 WHERE co = 'DEMO' AND tcode IN ('CAETT', 'CASDI', 'CASUI')
     UPDATE CTax SET companyRate = 0.03 WHERE co = 'DEMO' AND tcode = 'CASUI'
     UPDATE STaxTable SET liabilityCalc = 'D' WHERE tcode = 'CAETT' AND filingStatus = 'N/A'
     UPDATE STaxTable SET liabilityCalc = 'V' WHERE tcode = 'CASDI' AND filingStatus = 'N/A'" >/dev/null
job DEMO-B-2024-03 >/dev/null || fail "the step failed recomputing amounts"
recomputed=$(sql "SELECT tcode, amount FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-03'
                  AND tcode IN ('CAETT', 'CASDI', 'CASUI') ORDER BY tcode" | awk -F'\t' '{ printf "%s %.2f\n", $1, $2 }')
[ "$recomputed" = "$(printf 'CAETT 5.50\nCASDI 49.37\nCASUI 134.67')" ] || fail "recomputed amounts: $recomputed"

# ------------------------------------------------------------------ the MO discount
# Year-to-date MO liabilities of 3,000.00 earn 60.00 (2%); 40.00 was booked on an earlier payroll
# of the year, so this one books -20.00. A second run books the same once.
sql "INSERT INTO CTax (co, tcode, startDate) VALUES ('DEMO', 'MO', '2015-04-01')
     INSERT INTO CTax (co, tcode, startDate) VALUES ('DEMO', 'MODSC', '2015-04-01')
     INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, rate)
       SELECT TOP 1 TRANS, co, 'T', 'MO', 3000.00, 0 FROM EPayHist WHERE calendarId = 'DEMO-B-2024-03'
     INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, liabilityDate, process, amount)
       VALUES ('DEMO', 'DEMO-EARLIER', 'MODSC', 'L', '01/05/2024', 0, -40.00)" >/dev/null
for run in 1 2; do
  log=$(job DEMO-B-2024-03) || fail "the step failed booking the MO discount: $log"
  booked=$(sql "SELECT COUNT(*), SUM(amount) FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-03' AND tcode = 'MODSC'" |
    awk -F'\t' '{ printf "%s %.2f", $1, $2 }')
  [ "$booked" = "1 -20.00" ] || fail "run $run booked the MO discount as '$booked', expected one liability of -20.00"
done

# ------------------------------------------------------------------ social security deferral
# An employer social security line of 100.01 ("SS-R") is deferred only once the company has both
# COVID codes: then 50.01 and 50.00, and SS-R 0. A second run defers it the same way once.
sql "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, rate)
       SELECT TOP 1 TRANS, co, 'T', 'SS-R', 100.01, 0 FROM EPayHist WHERE calendarId = 'DEMO-B-2024-03'" >/dev/null
deferred() {
  sql "SELECT tcode, amount FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-03' AND tcode LIKE 'SS%-R'
       ORDER BY tcode" | awk -F'\t' '{ printf "%s %.2f\n", $1, $2 }'
}
log=$(job DEMO-B-2024-03) || fail "the step failed with an SS-R liability: $log"
[ "$(deferred)" = "SS-R 100.01" ] || fail "deferred without the COVID codes: $(deferred)"
grep -q Deferring <<<"$log" && fail "a deferral line without the COVID codes: $log"
sql "INSERT INTO CTax (co, tcode, startDate) VALUES ('DEMO', 'SSCOVID21-R', '2015-04-01')
     INSERT INTO CTax (co, tcode, startDate) VALUES ('DEMO', 'SSCOVID22-R', '2015-04-01')" >/dev/null
for run in 1 2; do
  log=$(job DEMO-B-2024-03) || fail "the step failed deferring SS-R: $log"
  grep -q 'info    Deferring SS-R for COVID21 and COVID22 deposits$' <<<"$log" || fail "no deferral line: $log"
  [ "$(deferred)" = "$(printf 'SS-R 0.00\nSSCOVID21-R 50.01\nSSCOVID22-R 50.00')" ] ||
    fail "run $run deferred SS-R as: $(deferred)"
done

# A failure late in the run (the deferral's labor procedure, after the recomputed amounts and the
# MO discount were written) takes back everything the run wrote.
before=$(rows)
"$build/bin/vosk-sql" >/dev/null <<'EOF2'
DROP PROCEDURE dbo.CreateSSCovidELaborDistRows
GO
CREATE PROCEDURE dbo.CreateSSCovidELaborDistRows @calendarId varchar(40)
AS
    RAISERROR('the labor distribution is locked', 16, 1)
GO
UPDATE CTax SET companyRate = 0.02 WHERE co = 'DEMO' AND tcode = 'CASUI'
GO
EOF2
if log=$(job DEMO-B-2024-03); then fail "the step succeeded with a failing deferral procedure"; fi
grep -q 'error   Failed to create SS Covid ELaborDist rows$' <<<"$log" || fail "no deferral error line: $log"
grep -q 'error   .*the labor distribution is locked' <<<"$log" || fail "no database text: $log"
[ "$before" = "$(rows)" ] || fail "a run that failed late changed the liabilities:
$(diff <(echo "$before") <(rows))"
"$build/bin/vosk-sql" "$src/db/schema/230_tax_liabilities.sql" >/dev/null &&
  "$build/bin/vosk-sql" "$src/db/schema/246_payroll_line_groupings.sql" >/dev/null || fail "the procedures could not be restored"

# ------------------------------------------------------------------ tax escrow
# The bureau holds DEMO's tax money: a "Full" tax service and tax transfers into its trust
# account. FUTA is never deposited. An ERC credit of 125.00 goes to the ledger as -125.00.
sql "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, rate)
       SELECT TOP 1 TRANS, co, 'T', 'CERC-CR', 125.00, 0 FROM EPayHist WHERE calendarId = 'DEMO-B-2024-02'
     INSERT INTO CService (co, serviceCode, startDate, serviceType, serviceLevel) VALUES ('DEMO', 'Tax', '2015-04-01', 'Full', 'Full')
     INSERT INTO CTransfer (co, kind, startDate, accountId, destinationAccountId) VALUES ('DEMO', 'Tax', '2015-04-01', 'DEMO-PAYROLL', 'SB-TRUST')
     UPDATE CTax SET depositFrequency = 'Never' WHERE co = 'DEMO' AND tcode = 'FUTA'" >/dev/null
for run in 1 2; do
  log=$(job DEMO-B-2024-02) || fail "the step failed posting tax escrow: $log"
  grep -q 'Skipping SB GL entries for FUTA, tax is never deposited.' <<<"$log" ||
    fail "no line for the tax never deposited: $log"
  posted=$(sql "SELECT name, COUNT(*), SUM(amount) FROM SBGLEntry WHERE entryType = 'TaxEscrow' AND calendarId = 'DEMO-B-2024-02'
                GROUP BY name ORDER BY name" | awk -F'\t' '{ printf "%s %s %.2f\n", $1, $2, $3 }')
  expected=$(sql "SELECT tcode, 1, CASE WHEN tcode LIKE '%-CR' THEN -amount ELSE amount END FROM CTaxLiability WHERE calendarId = 'DEMO-B-2024-02' AND tcode <> 'FUTA'
                  AND amount <> 0 ORDER BY tcode" | awk -F'\t' '{ printf "%s %s %.2f\n", $1, $2, $3 }')
  grep -q '^CERC-CR 1 -125.00$' <<<"$posted" || fail "run $run posted no ERC credit of -125.00: $posted"
  [ -n "$expected" ] && [ "$posted" = "$expected" ] || fail "run $run posted tax escrow:
$(diff <(echo "$expected") <(echo "$posted"))"
done

# ------------------------------------------------------------------ a code in another spelling
# A tax line whose code differs from the others' only in case and trailing blanks adds to the same
# liability: one row a code, as the database compares codes (a second row of the code would count
# here too, its tcode equal to 'FIT'). The payroll's deposits are taken back first, as a changed
# deposited liability is not made again.
sql "DELETE FROM CTaxDeposit WHERE CONVERT(varchar(40), guidfield) IN
       (SELECT depositId FROM CTaxLiability WHERE calendarId = 'DEMO-S-2024-01')
     UPDATE CTaxLiability SET depositId = NULL WHERE depositId IS NOT NULL AND depositId NOT IN
       (SELECT CONVERT(varchar(40), guidfield) FROM CTaxDeposit)" >/dev/null
fit=$(sql "SELECT amount FROM CTaxLiability WHERE calendarId = 'DEMO-S-2024-01' AND tcode = 'FIT'" |
  awk '{ printf "1 %.2f", $1 + 1.25 }')
[ -n "$fit" ] || fail "no FIT liability of DEMO-S-2024-01 to add to"
sql "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, rate)
       SELECT TOP 1 TRANS, co, 'T', 'fiT ', 1.25, 0 FROM EPayHist WHERE calendarId = 'DEMO-S-2024-01'" >/dev/null
log=$(job DEMO-S-2024-01) || fail "the step failed with a code in another spelling: $log"
got=$(sql "SELECT COUNT(*), SUM(amount) FROM CTaxLiability WHERE calendarId = 'DEMO-S-2024-01' AND tcode = 'FIT'" |
  awk -F'\t' '{ printf "%s %.2f", $1, $2 }')
[ "$got" = "$fit" ] || fail "FIT with a line spelt 'fiT ': '$got', expected '$fit'"

finish "tax liabilities"
