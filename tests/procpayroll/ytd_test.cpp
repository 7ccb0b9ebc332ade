// The year-to-date step and its procedures over a small history: two companies (A1 with
// employees "   123" and "   124", B2 with one), checks of 2023 and 2024, run through the server
// as the job runner does with a stand-in system object.
#include <gtest/gtest.h>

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
