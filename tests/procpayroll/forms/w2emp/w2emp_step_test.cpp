// The employee's W-2 through the registered W-2 print run, against the home's database: the
// consolidated group's most-recently-paid rule by its procedures, the delivery skips of online and
// terminated employees with the totals form's counts, and box a masked, read back from the PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/forms/print_step.h"
#include "tests/procpayroll/world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// An employee of `co` and his Original W-2 record of 2024 (process YE2024): box 1 `wages`, box 2
// 100 and California's wages and tax.
void AddW2Employee(const std::string& co, const std::string& id, const std::string& last, const std::string& ssn,
                   int wages, const std::string& status = "A") {
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
           "taxForm) VALUES ('" + co + "', '" + id + "', 'Ann', '" + last + "', '" + ssn + "', '2020-01-01', '" +
           status + "', 'M', 'FT', 'W2')");
    CPropertiesBlock federal, state, company, employee;
    federal.SetAt("FedWages", std::to_string(wages).c_str());
    federal.SetAt("FedWithheld", "100");
    state.SetAt("State1", "CA");
    state.SetAt("CAWages", std::to_string(wages).c_str());
    state.SetAt("CAWithheld", "20");
    company.SetAt("co_name", ("Company " + co).c_str());
    employee.SetAt("ssn", ssn.c_str());
    employee.SetAt("firstname", "Ann");
    employee.SetAt("lastname", last.c_str());
    employee.SetAt("address1", "4 Oak St");
    auto quoted = [](const CString& text) {
        std::string out = "'";
        for (char ch : std::string(text)) out += ch == '\'' ? std::string("''") : std::string(1, ch);
        return out + "'";
    };
    RunSql("INSERT INTO CTaxForm (taxFormId, co, id, taxForm, periodEnd, taxFormProcessId, runType, federalData, "
           "stateData, localData, box14Data, companyData, employeeData) VALUES ('TF-" + co + "-" + id + "', '" + co +
           "', '" + id + "', 'W2', '2024-12-31', 'YE2024', 'Original', " + quoted(federal.Pack()) + ", " +
           quoted(state.Pack()) + ", '', '', " + quoted(company.Pack()) + ", " + quoted(employee.Pack()) + ")");
}

void Paid(const std::string& co, const std::string& id, const std::string& date, int isVoid = 0) {
    RunSql("INSERT INTO EPayHist (co, id, checkDate, IsVoid) VALUES ('" + co + "', '" + id + "', '" + date + "', " +
           std::to_string(isVoid) + ")");
}

class W2EmployeeRun : public PrintStepTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrintStepTest::SetUp());
        vosk::fixtures::AddSmallCompany("TST");
        RunSql("DELETE FROM EInfo WHERE co = 'TST'");
        RunSql("INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end "
               "2024', '2024-12-31')");
        StartSystem("w2s");
    }
    StepRun Run(const JobKeys& keys, const char* co = "TST") { return RunPrintW2((out / "w2.pdf").string(), keys, co); }
    static std::string Printed(const std::string& co, const std::string& id) {
        return QueryText("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm WHERE co = '" +
                         co + "' AND id = '" + id + "'");
    }
    std::string Pdf() {
        std::string text;
        for (const PdfWord& w : PdfWords((out / "w2.pdf").string())) text += w.text + " ";
        return text;
    }
};

TEST_F(W2EmployeeRun, AConsolidatedGroupPrintsEachPersonFromTheCompanyThatPaidHimLast) {
    for (const char* co : {"GA", "GB"})
        RunSql(std::string("INSERT INTO Company (co, name, parentCo, federalId) VALUES ('") + co + "', 'Group " + co +
               "', 'GA', '98-0000000')");
    RunSql("INSERT INTO Company (co, name, parentCo, federalId) VALUES ('GZ', 'Outside', 'GZ', '97-0000000')");
    AddW2Employee("GA", "NOPAY", "Nopay", "111-11-1111", 1000);     // no check in the year
    AddW2Employee("GA", "MOVED", "Moved", "222-22-2222", 2000);     // paid last by GB
    AddW2Employee("GB", "MOVED2", "Moved", "222222222", 3000);      // the same person, stored without dashes
    AddW2Employee("GA", "STAYED", "Stayed", "333-33-3333", 4000);   // paid by GA, and later by a company
    AddW2Employee("GZ", "STAYED", "Stayed", "333-33-3333", 10);     //   outside the group
    AddW2Employee("GA", "VOIDED", "Voided", "444-44-4444", 5000);   // GB's later check was voided
    AddW2Employee("GB", "VOIDED2", "Voided", "444-44-4444", 6000);
    Paid("GA", "NOPAY", "2023-12-29");
    Paid("GA", "MOVED", "2024-06-28");
    Paid("GB", "MOVED2", "2024-12-20");
    Paid("GA", "STAYED", "2024-11-29");
    Paid("GZ", "STAYED", "2024-12-27");
    Paid("GA", "VOIDED", "2024-11-29");
    Paid("GB", "VOIDED2", "2024-09-30");
    Paid("GB", "VOIDED2", "2024-12-20");
    RunSql("INSERT INTO EPayHist (co, id, checkDate, IsVoid, VOIDEDTRANS) SELECT co, id, checkDate, 1, CAST(TRANS AS "
           "varchar(40)) FROM EPayHist WHERE co = 'GB' AND id = 'VOIDED2' AND checkDate = '2024-12-20'");

    StepRun run = Run({{"PrintConsolidatedCompany", "1"}}, "GA");
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    Texts info = run.Texts("info");
    EXPECT_EQ(Count(info, "Skipping Employee Nopay, Ann  -- not most recently paid with consolidation settings."), 1);
    EXPECT_EQ(Count(info, "Skipping Employee Moved, Ann  -- not most recently paid with consolidation settings."), 1);
    EXPECT_EQ(Count(info, "Skipping Employee Voided, Ann  -- not most recently paid with consolidation settings."), 1);
    for (const auto& [co, id, printed] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"GA", "NOPAY", "no"}, {"GA", "MOVED", "no"}, {"GB", "MOVED2", "yes"}, {"GA", "STAYED", "yes"},
             {"GA", "VOIDED", "yes"}, {"GB", "VOIDED2", "no"}})
        EXPECT_EQ(Printed(co, id), printed) << co << " " << id;

    // A company set names its companies: with only GA and GZ, GZ paid STAYED last.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    run = Run({{"PrintConsolidatedCompany", "1"}, {"CheckPaidInCompanySet", "GA, GZ"}}, "GA");
    EXPECT_EQ(Printed("GA", "STAYED"), "no");
    EXPECT_EQ(Printed("GA", "MOVED"), "yes");
    EXPECT_EQ(Printed("GB", "MOVED2"), "no");

    // A check that cannot be made names the employee as an error; he is neither printed nor said
    // to have been paid elsewhere.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    RunSql("DROP PROCEDURE dbo.DunMarsh_IsEmployeeMostRecentlyPaid_InConsolidatedWith");
    run = Run({{"PrintConsolidatedCompany", "1"}}, "GA");
    const Texts errors = run.Texts("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("The W2 of employee MOVED (Moved, Ann ) could not be printed: the company that paid him "
                              "most recently could not be found",
                              0),
              0u)
        << errors[0];
    info = run.Texts("info");
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const std::string& l) { return l.find("not most recently paid") != std::string::npos; }),
              0);
    EXPECT_EQ(Printed("GA", "STAYED"), "no");
}

TEST_F(W2EmployeeRun, OnlineAndTerminatedEmployeesGetNoPaperCopiesOfTheirOwn) {
    RunSql("INSERT INTO CTaxFormSettings (co, formCode, skipOnline, printTerminated) VALUES ('TST', 'W2', 1, 0)");
    AddW2Employee("TST", "ONLINE", "Online", "111-11-1111", 1000);
    AddW2Employee("TST", "GONE", "Gone", "222-22-2222", 2000, "T");
    AddW2Employee("TST", "ODD", "Odd", "333-33-3333", 3000, "Z");
    AddW2Employee("TST", "PAPER", "Paper", "444-44-4444", 4000);
    for (const char* id : {"ONLINE", "GONE"})
        RunSql(std::string("INSERT INTO EmployeeKioskElectionSettings (co, ID, onlineTaxForm) VALUES ('TST', '") + id +
               "', 1)");
    RunSql("INSERT INTO EmployeeKioskElectionSettings (co, ID, onlineTaxForm) VALUES ('TST', 'PAPER', 0)");

    StepRun run = Run({});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    const Texts info = run.Texts("info"), warnings = run.Texts("warning");
    EXPECT_EQ(Count(info, "Will not print tax form, employee has elected for online tax form."), 1);
    EXPECT_EQ(Count(info, "Will not print tax form, employee is terminated."), 1);
    EXPECT_EQ(Count(warnings, "Employee ODD (Odd, Ann ) has the status \"Z\", which is not one of the company's: he is "
                              "printed as not terminated."),
              1);
    EXPECT_EQ(Count(warnings, "Employee ODD (Odd, Ann ) has no kiosk election settings: he is printed as not having "
                              "chosen online forms."),
              1);
    for (const auto& [id, printed] : std::vector<std::pair<std::string, std::string>>{
             {"ONLINE", "no"}, {"GONE", "no"}, {"ODD", "yes"}, {"PAPER", "yes"}})
        EXPECT_EQ(Printed("TST", id), printed) << id;
    std::string text = Pdf();
    EXPECT_EQ(text.find("111-11-1111"), std::string::npos);
    EXPECT_NE(text.find("Total Number of W2's 2 Online Count = 2"), std::string::npos);

    // The employer's copies print every form and leave the counts alone.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    run = Run({{"copytype", "2"}});
    for (const char* id : {"ONLINE", "GONE", "ODD", "PAPER"}) EXPECT_EQ(Printed("TST", id), "yes") << id;
    text = Pdf();
    EXPECT_NE(text.find("111-11-1111"), std::string::npos);
    EXPECT_NE(text.find("Total Number of W2's 4 Online Count = 0"), std::string::npos);
}

TEST_F(W2EmployeeRun, BoxAShowsTheLastFourDigitsWhenMaskedAndTheSortKeyTheNamedFields) {
    AddW2Employee("TST", "E1", "Baker", "123456789", 1000);
    StepRun run = Run({{"TW2View_TruncateSSN", "1"}, {"Sort", "lastname desc, FirstName"}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    const std::string text = Pdf();
    EXPECT_NE(text.find("XXX-XX-6789"), std::string::npos);
    EXPECT_EQ(text.find("123456789"), std::string::npos);
    // Box d's control number, and beside it the sort key of the named fields.
    EXPECT_NE(text.find("TST E1"), std::string::npos);
    EXPECT_NE(text.find("W2 Baker Ann"), std::string::npos);

    // A totals-only run draws the totals and no employee form.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    run = Run({{"PrintTotalsOnly", "1"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    EXPECT_EQ(Pdf().find("Baker"), std::string::npos);
    EXPECT_NE(Pdf().find("Total Number of W2's 1"), std::string::npos);
}

}  // namespace
