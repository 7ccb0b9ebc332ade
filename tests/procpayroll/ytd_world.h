// A small payroll history in a private runtime home, for the year-to-date, recalculation and tip
// allocation steps: company A1 (parent P) with employees "   123" and "   124", company B2 with
// "     1"; checks of 2023 and 2024, not yet counted into EYtd; one EYtd row of 2022 with no history
// behind it. Steps run through the registered server with a stand-in system object.
#pragma once

#include <cstdio>
#include <string>

#include "outside/kvtmisc/database.h"
#include "platform/sql/sql.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {

// Builds the starting data and the tools to read the outcome: SetUp registers the processors in
// the temporary home and then runs this script, Run starts a step against the fixture's system
// object, and YtdRows, through Rows, turns the EYtd table into one string that a test can compare.
// Results are read back through a database object of their own, so a comparison sees what a step
// wrote to the tables. Expected figures follow from these rows: employee "   123" has REG 400 in
// February and 200 in April 2023, so the year gives 600 and the first two quarters 400 and 200.
inline constexpr const char* kHistorySql =
    "INSERT INTO Company (co, name, parentCo) VALUES ('A1', 'A one', 'P')\n"
    "INSERT INTO Company (co, name) VALUES ('B2', 'B two')\n"
    "INSERT INTO EInfo (co, id, ssn, tipped) VALUES ('A1', '   123', '111-22-3333', 'Y')\n"
    "INSERT INTO EInfo (co, id, ssn, tipped) VALUES ('A1', '   124', '111-22-4444', 'Y')\n"
    "INSERT INTO EInfo (co, id, ssn) VALUES ('B2', '     1', '999-22-4444')\n"
    "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
    "('A1', '   123', '2023-02-10', 'C1', '11111111-1111-1111-1111-111111111111', 0)\n"
    "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
    "('A1', '   124', '2023-02-10', 'C1', '22222222-1111-1111-1111-111111111111', 0)\n"
    "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
    "('A1', '   123', '2023-04-14', 'C2', '66666666-1111-1111-1111-111111111111', 0)\n"
    "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
    "('A1', '   123', '2024-05-10', 'C3', '33333333-1111-1111-1111-111111111111', 0)\n"
    "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
    "('B2', '     1', '2023-05-10', 'C9', '44444444-1111-1111-1111-111111111111', 0)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('11111111-1111-1111-1111-111111111111', 'A1', 1, 'E', 'REG', 40, 10, 400)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('11111111-1111-1111-1111-111111111111', 'A1', 2, 'T', 'FICA', 0, 400, 24.8)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('66666666-1111-1111-1111-111111111111', 'A1', 1, 'E', 'REG', 20, 10, 200)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('66666666-1111-1111-1111-111111111111', 'A1', 2, 'T', 'FICA', 0, 200, 12.4)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('22222222-1111-1111-1111-111111111111', 'A1', 1, 'E', 'REG', 20, 10, 200)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('33333333-1111-1111-1111-111111111111', 'A1', 1, 'E', 'REG', 10, 10, 100)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('44444444-1111-1111-1111-111111111111', 'B2', 1, 'E', 'REG', 1, 10, 10)\n"
    "INSERT INTO EYtd (co, ID, year, det, detCode, ahours, aamount, qamount1) VALUES "
    "('A1', '   123', 2022, 'E', 'REG', 10, 300, 300)\n";

// The rows of `sql` as text: values separated by blanks (numbers as %g, NULL as "-"), rows by " | ".
inline std::string Rows(const std::string& sql) {
    CKVTDatabase db("Vosk");
    vosk::sql::BatchResult result = db.Run(sql.c_str());
    std::string out;
    // No result set and a result set without rows both give the empty string, so a comparison with
    // "" does not tell them apart.
    if (result.resultSets.empty()) return out;
    // Further result sets of a batch are ignored.
    for (const auto& row : result.resultSets[0].rows) {
        if (!out.empty()) out += " | ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += " ";
            const vosk::sql::Value& v = row[i];
            if (v.IsNull()) {
                out += "-";
            } else if (v.kind() == vosk::sql::Value::Kind::Integer || v.kind() == vosk::sql::Value::Kind::Double) {
                char text[64];
                // Six significant digits are kept, so 1234.5679 would read 1234.57; a finer check
                // has to be made in SQL. Integer and double columns look alike, 300 in either
                // case.
                std::snprintf(text, sizeof text, "%g", v.AsDouble());
                out += text;
            } else {
                // Text keeps its blanks, so an employee number shows its leading ones in the
                // expected strings.
                out += v.AsText();
            }
        }
    }
    return out;
}

class HistoryWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here also keeps the test body from running, so no step runs without
        // its registration.
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RunSql(kHistorySql);
        // The call fails and leaves its result untouched. A test can set further methods on the
        // same object before it runs a step.
        system.object().Method("FillFilteredCollection", [](Args&, VARIANT*) { return E_NOTIMPL; });
    }
    StepRun Run(const char* progId, const std::string& co, const std::string& block) {
        return RunStep(progId, system.get(), co, block);
    }
    // Short form for the year-to-date step; tests of other steps name their ProgID.
    StepRun Run(const std::string& co, const std::string& block) {
        return Run("VoskProcPayroll.UpdateYtd", co, block);
    }
    // A company's EYtd rows: ID year det detCode ahours ataxable aamount qamount1 qamount2.
    static std::string YtdRows(const std::string& co) {
        // The fixed order makes the string repeatable. The script's own 2022 row reads "   123
        // 2022 E REG 10 0 300 300 0".
        return Rows("SELECT ID, year, det, detCode, ahours, ataxable, aamount, qamount1, qamount2 FROM EYtd "
                    "WHERE co = '" + co + "' ORDER BY ID, year, det, detCode");
    }

    // Declared before the system object, so it is built first and destroyed last.
    vosk::fixtures::TestHome home;
    FakeSystem system{"A1", nullptr};
};

}  // namespace vosk::test
