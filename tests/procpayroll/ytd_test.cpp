// The year-to-date step and its procedures over a small history: two companies (A1 with
// employees "   123" and "   124", B2 with one), checks of 2023 and 2024, run through the server
// as the job runner does with a stand-in system object.
#include <gtest/gtest.h>

#include <cstdio>

#include "procpayroll/run/PostCalcYtd.h"
#include "procpayroll/run/UpdateYtd.h"
#include "tests/procpayroll/ytd_world.h"

// The step classes compiled into this program for their plain helpers need a module.
constinit CComModule _Module;

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

class UpdateYtd : public HistoryWorld {};

// Every setting gives one procedure text; the company set wins over the company and has one form.
TEST(UpdateYtdText, EachSettingRunsItsProcedure) {
    struct Case {
        bool allCos, recalc, newProcs;
        const char* co;
        const char* set;
        long year;
        const char* text;
    };
    const Case cases[] = {
        {true, true, false, "A1", "", 2023, "KVT_Rebuild_All_Ytd"},
        {true, true, true, "", "S1", 0, "DunMarsh_Rebuild_All_Ytd"},
        {true, false, false, "", "", 0, "KVT_Update_All_Ytd"},
        {true, false, true, "", "", 0, "DunMarsh_Update_All_Ytd"},
        {false, true, false, "A1", "", 2023, "Dunmarsh_Rebuild_Ytd 'A1', 2023"},
        {false, true, true, "A1", "", 2023, "Dunmarsh_Rebuild_YtdV2 'A1', 2023"},
        {false, false, false, "A1", "", 0, "DunMarsh_Update_InYtd_CoWithOptions 'A1', 0"},
        {false, false, true, "A1", "", 2024, "DunMarsh_Update_InYtd_CoWithOptionsV2 'A1', 2024"},
        {false, true, false, "A1", "S1", 2023, "Dunmarsh_Rebuild_CompanySet_Ytd 'S1', 2023"},
        {false, true, true, "", "S1", 2023, "Dunmarsh_Rebuild_CompanySet_Ytd 'S1', 2023"},
        {false, false, false, "A1", "S1", 2023, "Dunmarsh_Update_CompanySet_Ytd 'S1', 2023"},
        {false, false, true, "A1", "S1", 2023, "Dunmarsh_Update_CompanySet_Ytd 'S1', 2023"},
        {false, true, false, "O'K", "", 2023, "Dunmarsh_Rebuild_Ytd 'O''K', 2023"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(CUpdateYtd::ProcedureText(c.allCos, c.recalc, c.newProcs, c.co, c.set, c.year)),
                  c.text)
            << c.allCos << c.recalc << c.newProcs << " " << c.co << "/" << c.set;
}

TEST_F(UpdateYtd, RebuildOfOneCompanyWritesItsRowsFromHistoryFromTheYearOn) {
    // A row with no history behind it goes; B2 and the years before are not touched.
    RunSql("INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('A1', '   124', 2024, 'E', 'OLD', 5)\n"
           "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('A1', '   124', 2022, 'E', 'REG', 7)\n"
           "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('B2', '     1', 2023, 'E', 'REG', 9)");
    StepRun run = Run("A1", Block({{"Recalc", "1"}, {"year", "2023"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"Update YTD"});
    EXPECT_EQ(run.Texts("info"), Texts{"Starting with Year : 2023"});
    EXPECT_EQ(run.Texts("action"), Texts{"Rebuild all year to dates for company A1"});
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(YtdRows("A1"),
              "   123 2022 E REG 10 0 300 300 0 | "                   // no history of 2022: kept
              "   123 2023 E REG 60 0 600 400 200 | "                 // February 400, April 200
              "   123 2023 T FICA 0 600 37.2 24.8 12.4 | "            // taxable = subject wages (rate)
              "   123 2024 E REG 10 0 100 0 100 | "
              "   124 2022 E REG 0 0 7 0 0 | "
              "   124 2023 E REG 20 0 200 200 0");
    EXPECT_EQ(YtdRows("B2"), "     1 2023 E REG 0 0 9 0 0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHist WHERE co = 'A1' AND inytd = 0 AND YEAR(checkDate) >= 2023"),
              "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM dbflags WHERE flagName = 'YTD'"), "0");
}

TEST_F(UpdateYtd, AnUpdateCountsEachCheckOnceAndAgreesWithARebuild) {
    StepRun run = Run("A1", Block({{"year", "2023"}}));
    EXPECT_EQ(run.Texts("action"), Texts{"Update year to dates for company A1"});
    EXPECT_EQ(run.code, 0);
    std::string once = YtdRows("A1");
    // A check committed later is counted by the next update; the others are not counted again.
    RunSql("INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
           "('A1', '   124', '2023-11-03', 'C5', '55555555-1111-1111-1111-111111111111', 0)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('55555555-1111-1111-1111-111111111111', 'A1', 1, 'E', 'REG', 5, 10, 50)");
    Run("A1", Block({{"year", "2023"}}));
    Run("A1", Block({{"year", "2023"}}));
    std::string twice = YtdRows("A1");
    EXPECT_NE(once, twice);
    EXPECT_NE(twice.find("   124 2023 E REG 25 0 250 200 0"), std::string::npos) << twice;
    Run("A1", Block({{"Recalc", "1"}, {"year", "2023"}}));
    EXPECT_EQ(YtdRows("A1"), twice);
}

// Every column of a company's EYtd rows but the row's own key, numbers to the last bit.
std::string ExactYtdRows(const std::string& co) {
    CKVTDatabase db("Vosk");
    vosk::sql::BatchResult result = db.Run(("SELECT * FROM EYtd WHERE co = '" + co + "' ORDER BY ID, year, det, detCode").c_str());
    std::string out;
    for (const auto& row : result.resultSets.at(0).rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (result.resultSets[0].columns[i].name == "YTDID") continue;
            const vosk::sql::Value& v = row[i];
            char text[40];
            if (v.IsNull())
                out += "-";
            else if (v.kind() == vosk::sql::Value::Kind::Double || v.kind() == vosk::sql::Value::Kind::Integer)
                out += (std::snprintf(text, sizeof text, "%.17g", v.AsDouble()), text);
            else
                out += "'" + v.AsText() + "'";
            out += " ";
        }
        out += "\n";
    }
    return out;
}

// The post-calculation step posts by its own reading of the lines: it writes the rows the
// procedure writes, to the last bit, also where codes differ only by case or trailing blanks (one
// row, as the procedure groups them), for a void's negative figures, a tax line's taxable column
// beside its subject wages, lines of other kinds (left out), an employee recorded twice and the
// parent company given or not. (Hours are added check by check; the procedure adds them in the
// order its grouping meets them, so the hours here are sums that come out the same in any order.)
TEST_F(UpdateYtd, ThePostCalculationPostingWritesTheProceduresRows) {
    RunSql("INSERT INTO EInfo (co, id, ssn) VALUES ('A1', '   124', '111-22-0000')\n"
           "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
           "('A1', '   123', '2023-03-17', 'C2', '77777777-1111-1111-1111-111111111111', 0)\n"
           "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd, IsVoid) VALUES "
           "('A1', '   123', '2023-04-21', 'C3', '88888888-1111-1111-1111-111111111111', 0, 1)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 1, 'E', 'reg', 0.25, 10, 1.1)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 2, 'e', 'REG ', 0.5, 10, 2.2)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 3, 'E', 'REG', 1.75, 10, 3.3)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount, taxable) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 4, 'T', 'FICA', 0, 6.6, 0.41, 150.00005)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 5, 'D', 'DUES', NULL, NULL, NULL)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 6, 'X', 'REG', 5, 10, 50)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('88888888-1111-1111-1111-111111111111', 'A1', 1, 'E', 'REG', -20, 10, -200)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('88888888-1111-1111-1111-111111111111', 'A1', 2, 'T', 'FICA', 0, -200, -12.4)");
    for (const char* parent : {"", "Q"}) {
        RunSql("DELETE FROM EYtd WHERE year >= 2023\nUPDATE EPayHist SET inytd = 0");
        vosk::procpayroll::PostYtd("Vosk", "A1", parent);
        const std::string posted = ExactYtdRows("A1");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHist WHERE co = 'A1' AND inytd = 0"), "0");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EYtd WHERE co = 'B2'"), "0");

        RunSql("DELETE FROM EYtd WHERE year >= 2023\nUPDATE EPayHist SET inytd = 0");
        RunSql(*parent ? std::string("DunMarsh_Update_InYtd 'A1', '") + parent + "'" : std::string("KVT_Update_InYtd 'A1'"));
        EXPECT_EQ(posted, ExactYtdRows("A1")) << "parent '" << parent << "'";
    }
    // By hand, 2023 of employee 123: REG 400.00 in February, 1.10 + 2.20 + 3.30 in March, 200.00
    // less the void's 200.00 in April (hours 40, 0.25 + 0.5 + 1.75, 20 - 20); FICA's March taxable figure its own column rounded to money,
    // April's subject wages 200.00 less the void's.
    struct Case {
        const char* what;
        const char* detCode;
        const char* test;
    };
    const Case cases[] = {
        {"one REG row", "REG", "mamount2 = 400 AND mamount3 = 6.6 AND mamount4 = 0 AND qamount1 = 406.6 AND aamount = 406.6"},
        {"the hours", "REG", "mhours3 = 2.5 AND mhours4 = 0 AND qhours1 = 42.5 AND ahours = 42.5"},
        {"the taxable column", "FICA", "mtaxable3 = 150.0001 AND mtaxable4 = 0 AND qtaxable1 = 550.0001"},
        {"the parent given", "FICA", "parentCompany = 'Q' AND ssn = '111-22-3333'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM EYtd WHERE co = 'A1' AND ID = '   123' AND year = 2023 "
                                        "AND detCode = '") +
                            c.detCode + "' AND " + c.test),
                  "1")
            << c.what;
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EYtd WHERE co = 'A1' AND ID = '   123' AND year = 2023"), "3");
}

// The money columns are exact sums to the ten-thousandth by month, quarter and year (a tax line's
// taxable figure from its subject wages, rounded to money half away from zero), hours are the
// lines' own sums, and an employee whose record appears twice is counted once (its figures were
// doubled when each line was joined to every record of the employee).
TEST_F(UpdateYtd, MoneyIsSummedExactlyByMonthQuarterAndYearAndAnEmployeeIsCountedOnce) {
    RunSql("INSERT INTO EInfo (co, id, ssn) VALUES ('A1', '   124', '111-22-4444')\n"
           "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
           "('A1', '   124', '2023-01-13', 'C0', '77777777-1111-1111-1111-111111111111', 0)\n"
           "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, inytd) VALUES "
           "('A1', '   124', '2023-03-31', 'C3', '88888888-1111-1111-1111-111111111111', 0)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 1, 'D', 'DUES', 0.1, 0, 0.1)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('77777777-1111-1111-1111-111111111111', 'A1', 2, 'T', 'SDI', 0, 1234.56785, 12.35)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('88888888-1111-1111-1111-111111111111', 'A1', 1, 'D', 'DUES', 0.2, 0, 0.2)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
           "('88888888-1111-1111-1111-111111111111', 'A1', 2, 'T', 'SDI', 0, -0.00005, -0.01)\n"
           "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount, taxable) VALUES "
           "('88888888-1111-1111-1111-111111111111', 'A1', 3, 'T', 'SDI', 0, 999, 0.07, 0.0049)");
    StepRun run = Run("A1", Block({{"year", "2023"}}));
    EXPECT_EQ(run.code, 0);
    struct Case {
        const char* what;
        const char* detCode;
        const char* test;  // true of the row when its figures are right
    };
    const Case cases[] = {
        {"a month's amount", "DUES", "mamount1 = 0.1 AND mamount3 = 0.2 AND mamount2 = 0"},
        {"the quarter's amount, exact", "DUES", "qamount1 = 0.3 AND qamount2 = 0"},
        {"the year's amount, exact", "DUES", "aamount = 0.3"},
        {"the hours, the lines' sum", "DUES", "mhours1 = 0.1 AND mhours3 = 0.2 AND ABS(ahours - 0.3) < 1e-9"},
        {"subject wages rounded to money", "SDI", "mtaxable1 = 1234.5679"},
        {"a half unit away from zero, beside a taxable figure", "SDI", "mtaxable3 = 0.0048"},
        {"the taxable quarter and year", "SDI", "qtaxable1 = 1234.5727 AND ataxable = 1234.5727"},
        {"the tax amounts", "SDI", "mamount1 = 12.35 AND mamount3 = 0.06 AND qamount1 = 12.41"},
        {"one row, the employee's own", "SDI", "ssn = '111-22-4444' AND parentCompany = 'P'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM EYtd WHERE co = 'A1' AND ID = '   124' AND year = 2023 "
                                        "AND detCode = '") +
                            c.detCode + "' AND " + c.test),
                  "1")
            << c.what;
}

TEST_F(UpdateYtd, CompanySetWinsOverTheCompany) {
    RunSql("INSERT INTO CCompanySet (setCode, co) VALUES ('S1', 'B2')");
    StepRun run = Run("A1", Block({{"Recalc", "1"}, {"year", "0"}, {"Year", "2023"}, {"companyset", "S1"}}));
    EXPECT_EQ(run.Texts("info"), Texts{"Starting with Year : 2023"});
    EXPECT_EQ(run.Texts("action"), Texts{"Rebuild year to dates for company set S1"});
    EXPECT_EQ(YtdRows("B2"), "     1 2023 E REG 1 0 10 0 10");
    EXPECT_EQ(YtdRows("A1"), "   123 2022 E REG 10 0 300 300 0");
}

TEST_F(UpdateYtd, AllCompaniesRebuildSetsTheFlagEvenWhenItFails) {
    StepRun run = Run("", Block({{"AllCos", "1"}, {"Recalc", "1"}}));
    EXPECT_EQ(run.Texts("info"), Texts{});  // no year, no line; no company needed either
    EXPECT_EQ(run.Texts("action"), Texts{"Rebuild all year to dates"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(YtdRows("B2"), "     1 2023 E REG 1 0 10 0 10");
    EXPECT_EQ(QueryText("SELECT CAST(flagValue AS varchar) FROM dbflags WHERE flagName = 'YTD'"), "1");

    // The newer set's procedure is missing: the error is the step's failure, the flag still set.
    RunSql("DELETE FROM dbflags WHERE flagName = 'YTD'\nDROP PROCEDURE dbo.DunMarsh_Rebuild_All_Ytd");
    system.object().Method("NumericSetting", [](Args& a, VARIANT* r) {
        r->vt = VT_I4;
        r->lVal = AsText(a[0]) == "NewStoredProcedures" ? 1 : 0;
        return S_OK;
    });
    run = Run("", Block({{"AllCos", "1"}, {"Recalc", "1"}}));
    EXPECT_EQ(run.Texts("info"), Texts{"Using New Stored Procs"});
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_NE(run.Texts("error")[0].find("DunMarsh_Rebuild_All_Ytd"), std::string::npos) << run.Texts("error")[0];
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM dbflags WHERE flagName = 'YTD'"), "1");

    // An update of every company leaves the flag table alone.
    RunSql("DELETE FROM dbflags WHERE flagName = 'YTD'");
    run = Run("", Block({{"AllCos", "1"}}));
    EXPECT_EQ(run.Texts("action"), Texts{"Update all year to dates"});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM dbflags WHERE flagName = 'YTD'"), "0");
}

TEST_F(UpdateYtd, NoCompanyIsAFailureThatTouchesNothing) {
    StepRun run = Run("", Block({{"Recalc", "1"}}));
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{"No company specified"});
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(YtdRows("A1"), "   123 2022 E REG 10 0 300 300 0");
}

}  // namespace
}  // namespace vosk::test
