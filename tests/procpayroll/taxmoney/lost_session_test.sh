#!/usr/bin/env bash
# A PostgreSQL session lost inside a step: the demo (scripts/demo.sh) on the server VOSK_PG names,
# then the tax liability, tax deposit, transfer and taxable-wage steps queued for one worker, each
# of them losing its session at its first write (a statement trigger on the server ends the
# session that writes, as a server restart or a dropped connection would). Each job ends failed
# with the session's message; the worker lives on and runs the job queued after them, which
# finishes. Skipped (77) where no server is named.
# Usage: lost_session_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1
build=$2
database=vosk_taxmoney_lost_session
source "$src/tests/lib/home.sh" taxmoney_lost_session pg "$database"

part() { printf '%s' "$VOSK_PG" | tr ';' '\n' | grep -i "^$1=" | head -n 1 | cut -d= -f2-; }
psql_() {
  psql -X -q -v ON_ERROR_STOP=1 -h "$(part Server)" -p "$(part Port)" -U "$(part Uid)" -d "$database" "$@"
}

run_demo "$out"

# The four steps' first writes: the liability step takes its deposited rows' marks off
# (CTaxLiability), the deposit step made to redo the day's deposits stops their transfers
# (CAchTransfers), the transfer step removes its earlier ledger entries (SBGLEntry), the
# taxable-wage step its year-to-date rows (EYTD).
psql_ <<'EOF' || fail "the session-ending trigger could not be made"
CREATE FUNCTION vosk_test_end_session() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_terminate_backend(pg_backend_pid());
  RETURN NULL;
END $$;
CREATE TRIGGER vosk_test_end_session BEFORE INSERT OR UPDATE OR DELETE ON "ctaxliability"
  FOR EACH STATEMENT EXECUTE FUNCTION vosk_test_end_session();
CREATE TRIGGER vosk_test_end_session BEFORE INSERT OR UPDATE OR DELETE ON "cachtransfers"
  FOR EACH STATEMENT EXECUTE FUNCTION vosk_test_end_session();
CREATE TRIGGER vosk_test_end_session BEFORE INSERT OR UPDATE OR DELETE ON "sbglentry"
  FOR EACH STATEMENT EXECUTE FUNCTION vosk_test_end_session();
CREATE TRIGGER vosk_test_end_session BEFORE INSERT OR UPDATE OR DELETE ON "eytd"
  FOR EACH STATEMENT EXECUTE FUNCTION vosk_test_end_session();
EOF

state() {
  sql "SELECT (SELECT COUNT(*) FROM CTaxLiability), (SELECT SUM(amount) FROM CTaxLiability),
              (SELECT COUNT(*) FROM CTaxDeposit), (SELECT COUNT(*) FROM CMiscCheckHist),
              (SELECT COUNT(*) FROM SBGLEntry), (SELECT COUNT(*) FROM EYTD)"
}
before=$(state)

sql "UPDATE CCalendar SET redoDayDeposits = 1 WHERE calendarId = 'DEMO-B-2024-03'
     INSERT INTO SJob (co, jobClass, state, properties, maxTries, submitOrder) VALUES
       ('DEMO', 'GenTaxLiab', 'active', 'CalendarId=DEMO-B-2024-03', 1, 9000001)
     INSERT INTO SJob (co, jobClass, state, properties, maxTries, submitOrder) VALUES
       ('DEMO', 'GenTaxDep', 'active', 'CalendarId=DEMO-B-2024-03', 1, 9000002)
     INSERT INTO SJob (co, jobClass, state, properties, maxTries, submitOrder) VALUES
       ('DEMO', 'GenTransfers', 'active', 'CalendarId=DEMO-B-2024-03', 1, 9000003)
     INSERT INTO SJob (co, jobClass, state, properties, maxTries, submitOrder) VALUES
       ('DEMO', 'RecalcTaxables', 'active', 'year=2024', 1, 9000004)
     INSERT INTO SJob (co, jobClass, state, properties, maxTries, submitOrder) VALUES
       ('DEMO', 'CalcGL', 'active', 'CalendarId=DEMO-B-2024-03', 1, 9000005)" >/dev/null ||
  fail "the jobs could not be queued"

status=0
timeout -k 10 300 "$build/bin/vosk-job" --worker --once >"$home/worker.log" 2>&1 || status=$?
[ "$status" -lt 128 ] || fail "the worker died (exit $status): $(tail -20 "$home/worker.log")"
! grep -q -i 'terminate called\|abort' "$home/worker.log" || fail "the worker was ended: $(tail -20 "$home/worker.log")"

jobs=$(sql "SELECT jobClass, state, ISNULL(CONVERT(varchar(10), result), '-') FROM SJob WHERE submitOrder > 9000000
            ORDER BY submitOrder")
expect "the jobs' ends" "$jobs" "$(printf 'GenTaxLiab\tfailed\t-1\nGenTaxDep\tfailed\t-1\nGenTransfers\tfailed\t-1\nRecalcTaxables\tfailed\t-1\nCalcGL\tcomplete\t0')"
# Each job's log says why: the connection lost.
for class in GenTaxLiab GenTaxDep GenTransfers RecalcTaxables; do
  text=$(sql "SELECT l.kind + ' ' + l.text FROM SJobLog l JOIN SJob j ON j.job = l.job
              WHERE j.submitOrder > 9000000 AND j.jobClass = '$class' ORDER BY l.seq")
  grep -q '^error .*Communication link failure on the data source' <<<"$text" ||
    fail "$class failed without the session's message: $text"
done

psql_ -c 'SET client_min_messages = warning' -c 'DROP FUNCTION vosk_test_end_session() CASCADE' ||
  fail "the trigger could not be dropped"
[ "$before" = "$(state)" ] || fail "a step whose session was lost changed the data:
$before
$(state)"
finish "a lost session inside the money steps"
