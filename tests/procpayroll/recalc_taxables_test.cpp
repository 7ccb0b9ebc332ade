// The recalculation of taxable wages against stand-in companies, employees, paychecks and tax
// lines (each records what the step asked of it), over the small history's year-to-date rows,
// which the step clears and has the year-to-date step rebuild in the home's database.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "procpayroll/run/RecalcTaxables.h"
#include "tests/procpayroll/ytd_world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

TEST(RecalcTaxablesText, EmployeeIdsAndStatements) {
    EXPECT_EQ(std::string(CRecalcTaxables::NormalisedId("123")), "   123");
    EXPECT_EQ(std::string(CRecalcTaxables::NormalisedId("12345678")), "345678");
    EXPECT_EQ(std::string(CRecalcTaxables::NormalisedId("")), "");
    EXPECT_EQ(std::string(CRecalcTaxables::DeleteText("'A1'", 0, "")), "DELETE FROM EYTD WHERE co = 'A1' ");
    EXPECT_EQ(std::string(CRecalcTaxables::DeleteText("'A1'", 2023, "")),
              "DELETE FROM EYTD WHERE co = 'A1' AND year >= 2023");
    EXPECT_EQ(std::string(CRecalcTaxables::DeleteText("'A1'", 0, "123")),
              "DELETE FROM EYTD WHERE co = 'A1' AND year >= 0 AND id = '   123'");
    EXPECT_EQ(std::string(CRecalcTaxables::FixupText("'A1'", 2023)),
              "KVT_RecalcTaxables_FixupCTaxLiab_Mode2 'A1', 2023, ''");
    EXPECT_EQ(std::string(CRecalcTaxables::FixupText("'A1'", 0)), "KVT_RecalcTaxables_FixupCTaxLiab 'A1'");
}

// A history paycheck: its check date, no-calc flag and tax lines; every call is written to `log`
// as "<employee>/<date> <member>", a tax line's hours and rate as they stand when saved.
struct Check {
    Check(const std::string& who, const char* date, double dateValue, Texts& log, LONG nocalc = 0) {
        tax.Field("det", _variant_t("T")).Field("hours", _variant_t(500.0)).Field("rate", _variant_t(400.0));
        earning.Field("det", _variant_t("E")).Field("hours", _variant_t(40.0)).Field("rate", _variant_t(10.0));
        details.Add(earning).Add(tax);
        std::string name = who + "/" + date;
        Fake* t = &tax;
        details.Object().Method("Save", [&log, name, t](Args&, VARIANT*) {
            log.push_back(name + " Save " + t->Text("hours") + " " + t->Text("rate"));
            return S_OK;
        });
        record.Field("checkDate", _variant_t(dateValue, VT_DATE)).Field("IsNocalc", _variant_t(nocalc));
        record.Field("LastError", _variant_t("the last error")).Field("LastErrorExtended", _variant_t("more"));
        record.Child("Details", details.get());
        for (const char* member : {"SaveChanges", "UpdateYearToDates"})
            record.Method(member, [&log, name, member, this](Args&, VARIANT*) {
                log.push_back(name + " " + member);
                return failSave && std::string(member) == "SaveChanges" ? E_FAIL : S_OK;
            });
        record.Method("RecalcTaxables", [&log, name, this, t](Args& a, VARIANT*) {
            log.push_back(name + " RecalcTaxables");
            if (failRecalc) return E_FAIL;
            t->Field("rate", _variant_t(400.0));  // what the recalculation writes back
            return a.size() == 3 ? S_OK : DISP_E_BADPARAMCOUNT;
        });
    }
    Fake record, tax, earning;
    FakeCollection details;
    bool failRecalc = false;
    bool failSave = false;
};

struct Employee {
    Employee(const char* id, Texts& log) {
        record.Field("ID", _variant_t(id)).Child("HistoryPaychecks", checks.get());
        std::string who = id;
        record.Method("Refresh", [&log, who](Args&, VARIANT*) {
            log.push_back(who + " Refresh");
            return S_OK;
        });
    }
    Fake record;
    FakeCollection checks;
};

class RecalcTaxables : public HistoryWorld {
protected:
    void SetUp() override {
        HistoryWorld::SetUp();
        // The year-to-date rows as they stood before: counted from history once.
        ASSERT_EQ(Run("A1", Block({{"Recalc", "1"}})).code, 0);
        ASSERT_EQ(Run("B2", Block({{"Recalc", "1"}})).code, 0);
        before = YtdRows("A1");

        e123.checks.Add(c123a.record).Add(c123b.record).Add(c123c.record);
        e124.checks.Add(c124.record);
        for (Fake* c : {&a1, &b2}) {
            std::string co = c == &a1 ? "A1" : "B2";
            c->Field("co", _variant_t(co.c_str())).Field("DescFieldValue", _variant_t(("Company " + co).c_str()));
        }
        employeesA1.Add(e123.record).Add(e124.record);
        a1.Method("FillFilteredCollection", [this](Args& a, VARIANT* r) {
            employeeFilters.push_back(AsText(a[1]));  // after the class
            FakeCollection& list = AsText(a[1]).empty() ? employeesA1 : only123;
            SetObject(r, list.get());
            return S_OK;
        });
        only123.Add(e123.record);
        b2.Method("FillFilteredCollection", [this](Args&, VARIANT* r) {
            SetObject(r, noEmployees.get());
            return S_OK;
        });
        companies.Add(a1);
        system.object().Method("FillFilteredCollection", [this](Args& a, VARIANT* r) {
            companyFilters.push_back(AsText(a[1]));
            SetObject(r, companies.get());
            return S_OK;
        });
    }
    StepRun Recalc(const std::string& block) { return Run("VoskProcPayroll.RecalcTaxables", "A1", block); }

    std::string before;
    Texts log, employeeFilters, companyFilters;
    Check c123a{"123", "2023-02-10", 44967.0, log};  // 2023-02-10
    Check c123b{"123", "2023-04-14", 45030.0, log};  // 2023-04-14
    Check c123c{"123", "2024-05-10", 45422.0, log};  // 2024-05-10
    Check c124{"124", "2023-02-10", 44967.0, log, 1};
    Employee e123{"   123", log}, e124{"   124", log};
    Fake a1, b2;
    FakeCollection companies, employeesA1, only123, noEmployees;
};

TEST_F(RecalcTaxables, OneEmployeeOneYearClearsRecalculatesAndRebuilds) {
    StepRun run = Recalc(Block({{"empid", "123"}, {"year", "2023"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(companyFilters, Texts{"co = 'A1'"});
    EXPECT_EQ(employeeFilters, (Texts{"id = '   123'", "id = '   123'", "id = '   123'"}));
    // Only the 2023 checks: cleared and saved, then recalculated, saved and added to the totals.
    EXPECT_EQ(log, (Texts{"123/2023-02-10 SaveChanges", "123/2023-02-10 Save 0 0", "123/2023-04-14 SaveChanges",
                          "123/2023-04-14 Save 0 0", "   123 Refresh", "123/2023-02-10 RecalcTaxables",
                          "123/2023-02-10 SaveChanges", "123/2023-02-10 Save 0 400",
                          "123/2023-02-10 UpdateYearToDates", "123/2023-04-14 RecalcTaxables",
                          "123/2023-04-14 SaveChanges", "123/2023-04-14 Save 0 400",
                          "123/2023-04-14 UpdateYearToDates", "   123 Refresh"}));
    EXPECT_EQ(c123c.tax.Text("rate"), "400");  // 2024 keeps its figures
    EXPECT_EQ(c123c.tax.Text("hours"), "500");
    EXPECT_EQ(c123a.earning.Text("hours"), "40");  // earning lines are not touched
    EXPECT_EQ(run.Texts("info"), (Texts{"Ignore Nocalcs = FALSE", "Company A1", "Clearing YTDs",
                                        "Fixing up CTaxLiability", "Starting with Year : 2023"}));
    EXPECT_EQ(run.Texts("title"), Texts{"Update YTD"});
    EXPECT_EQ(run.Texts("action"), (Texts{"Recalc Taxables... Clearing Wages", "Recalc Taxables... Performing Recalc",
                                          "Rebuild all year to dates for company A1"}));
    EXPECT_EQ(run.Texts("item"), (Texts{"Employee    123", "Employee    123"}));
    // One result, the step's own: the nested step's Goodbye is not the job's.
    EXPECT_EQ(run.Texts("result").size(), 1u);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.max, 3 + 2 * 1 + 20);
    // The rebuild wrote the rows from history again: the same as before.
    EXPECT_EQ(YtdRows("A1"), before);
}

TEST_F(RecalcTaxables, NoCalcChecksAreLeftAloneAndRelatedCompaniesAreFound) {
    companies.Add(b2);
    StepRun run = Recalc(Block({{"ExcludeNocalcs", "1"}, {"IncludeRelated", "1"}, {"year", "2023"}}));
    EXPECT_EQ(companyFilters, Texts{"parentCo = 'A1'"});
    EXPECT_EQ(run.Texts("info")[0], "Ignore Nocalcs = TRUE");
    EXPECT_EQ(run.Texts("info")[1], "Checking for Related Companies based on Parent Company");
    for (const std::string& line : log) EXPECT_EQ(line.find("124/"), std::string::npos) << line;
    EXPECT_EQ(c124.tax.Text("hours"), "500");
    // Both companies: A1 with its two employees, B2 without any still rebuilt.
    EXPECT_EQ(run.max, 3 + (2 * 2 + 20) + 20);
    EXPECT_EQ(run.Texts("title"), (Texts{"Update YTD", "Update YTD"}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(YtdRows("B2"), "     1 2023 E REG 1 0 10 0 10");
}

// A paycheck that cannot be recalculated takes the company's work back: the year-to-date rows
// (and everything else written for the company) stay as they were, and the job fails.
TEST_F(RecalcTaxables, AFailureInTheRecalculationLeavesTheCompanyAsItWas) {
    c123b.failRecalc = true;
    companies.Add(b2);
    RunSql("UPDATE EYtd SET aamount = 11 WHERE co = 'B2'");
    std::string b2Before = YtdRows("B2");
    StepRun run = Recalc(Block({{"year", "2023"}}));
    EXPECT_EQ(run.hr, S_OK);
    Texts warnings = run.Texts("warning");
    EXPECT_EQ(warnings, (Texts{"Cannot Recalc Taxables", "the last error", "more"}));
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(run.Texts("error")[0],
              "Recalc Taxables stopped: the history and year to dates of company A1 are left as they were");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("result").size(), 1u);
    EXPECT_EQ(YtdRows("A1"), before);
    EXPECT_EQ(YtdRows("B2"), b2Before);  // the later company is not touched
    EXPECT_EQ(run.Texts("title"), Texts{});  // no rebuild ran
}

TEST_F(RecalcTaxables, AFailedRebuildTakesTheCompanyBack) {
    RunSql("DROP PROCEDURE dbo.Dunmarsh_Rebuild_Ytd");
    StepRun run = Recalc(Block({{"year", "2023"}, {"empid", "123"}}));
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Dunmarsh_Rebuild_Ytd"), std::string::npos) << errors[0];
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(YtdRows("A1"), before);

    // A savings failure is only a warning, and the paycheck still goes into the totals.
    vosk::fixtures::RunSql(
        "CREATE PROCEDURE dbo.Dunmarsh_Rebuild_Ytd @co varchar(10), @year int AS EXEC dbo.KVT_Ytd_Post @co, NULL, "
        "@year, 1");
    c123a.failSave = true;
    log.clear();
    run = Recalc(Block({{"year", "2023"}, {"empid", "123"}}));
    EXPECT_EQ(run.Texts("warning"), (Texts{"Cannot Resave History", "the last error", "more", "Cannot Resave History",
                                           "the last error", "more"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "123/2023-02-10 UpdateYearToDates"), 1);
    EXPECT_EQ(run.code, 0);
}

}  // namespace
}  // namespace vosk::test
