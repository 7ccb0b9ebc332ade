// The 1099 print step through the registered server, against the home's database: the refused
// jobs, an employee-copy PDF with its name, values and marks, the company run's box labels by year
// and its consolidated group, a state copy of a record's second state, and a refused page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/jobs/queue.h"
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

std::string Quoted(const CString& text) {
    std::string out = "'";
    for (char ch : std::string(text)) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

void AddCompany(const std::string& co, const std::string& parent) {
    RunSql("INSERT INTO Company (co, name, parentCo, federalId, address1, city, state, zip) VALUES ('" + co +
           "', 'Company " + co + "', '" + parent + "', '94-1234567', '1 Main St', 'Oakland', 'CA', '94607')");
    RunSql("INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties) VALUES ('" + co +
           "', '1099NEC', '2019-01-01', '2100-12-31', 'NEC-" + co + "', 'showSITW=1&contactPhone=555-0100')");
    RunSql("INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties) VALUES ('" + co +
           "', '1099M', '2019-01-01', '2100-12-31', 'MISC-" + co + "', 'contactPhone=555-0100')");
}

// A contractor of `co` filing `form` and his record of process YE<year> with the form block's
// amounts and the state block.
void AddContractor(const std::string& co, const std::string& id, const std::string& last, const std::string& ssn,
                   const std::string& form, int year, const std::vector<std::pair<const char*, const char*>>& amounts,
                   const std::vector<std::pair<const char*, const char*>>& states = {}) {
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
           "taxForm) VALUES ('" + co + "', '" + id + "', 'Tobias', '" + last + "', '" + ssn +
           "', '2020-01-01', 'A', 'M', 'FT', '" + form + "')");
    CPropertiesBlock money, state, company, employee;
    for (const auto& [k, v] : amounts) money.SetAt(k, v);
    for (const auto& [k, v] : states) state.SetAt(k, v);
    company.SetAt("co_name", ("Company " + co).c_str());
    company.SetAt("co_ein", "94-1234567");
    company.SetAt("co_city", "Oakland");
    company.SetAt("co_state", "CA");
    company.SetAt("co_zip", "94607");
    employee.SetAt("ssn", ssn.c_str());
    employee.SetAt("firstname", "Tobias");
    employee.SetAt("lastname", last.c_str());
    employee.SetAt("address1", "12 Elm St");
    employee.SetAt("city", "Berkeley");
    employee.SetAt("state", "CA");
    employee.SetAt("zip", "94704");
    const std::string y = std::to_string(year);
    RunSql("INSERT INTO CTaxForm (taxFormId, co, id, taxForm, periodEnd, taxFormProcessId, runType, formData, "
           "stateData, localData, companyData, employeeData) VALUES ('TF-" + co + "-" + id + "-" + y + "', '" + co +
           "', '" + id + "', '" + form + "', '" + y + "-12-31', 'YE" + y + "', 'Original', " + Quoted(money.Pack()) +
           ", " + Quoted(state.Pack()) + ", '', " + Quoted(company.Pack()) + ", " + Quoted(employee.Pack()) + ")");
}

class Print1099Run : public PrintStepTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrintStepTest::SetUp());
        for (int y : {2019, 2020, 2021, 2024})
            RunSql("INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE" +
                   std::to_string(y) + "', 'Year end', '" + std::to_string(y) + "-12-31')");
        const char* fields[][4] = {{"1099NEC", "NonemployeeComp", "Box1", "1"},
                                   {"1099NEC", "FederalWithheld", "Box4", "4"},
                                   {"1099M", "Rents", "Box1", "1"},
                                   {"1099M", "FishPurchased", "Box11", "11"},
                                   {"1099M", "Deferrals", "Box12", "12"}};
        for (auto& f : fields)
            RunSql(std::string("INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey, fieldCode, "
                               "dataType) VALUES ('") + f[0] + "', '" + f[1] + "', '2019-01-01', '2100-12-31', '" +
                   f[2] + "', '" + f[3] + "', 'Money')");
        AddCompany("TST", "TST");
        StartSystem("f1099");
    }
    StepRun Run(const JobKeys& keys, const char* co = "TST") {
        return RunPrintStep("VoskProcPayroll.Print1099",
                            {{"formCode", "1099NEC"},
                             {"taxFormProcessId", "YE2024"},
                             {"Stock", "1099-BLANK"},
                             {"YearEndDate", "12/31/2024"},
                             {"PDF", "1"},
                             {"PDFPath", out.string().c_str()},
                             {"copytype", "1"}},
                            keys, co);
    }
    std::vector<fs::path> Pdfs() const {
        std::vector<fs::path> found;
        if (fs::exists(out))
            for (const auto& e : fs::directory_iterator(out)) found.push_back(e.path());
        return found;
    }
    static std::string Words(const fs::path& pdf) {
        std::string text;
        for (const PdfWord& w : PdfWords(pdf.string())) text += w.text + " ";
        return text;
    }
    static std::string Printed(const std::string& id) {
        return QueryText("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm WHERE taxFormId = '" +
                         id + "'");
    }
};

TEST_F(Print1099Run, RefusedJobsSayWhyEndOnceAndWriteNothing) {
    AddContractor("TST", "C1", "Brandt", "123-45-6789", "1099NEC", 2024, {{"Box1", "3520"}});
    RunSql("INSERT INTO Company (co, name, parentCo) VALUES ('NOPHONE', 'No phone', 'NOPHONE')");
    RunSql("INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties) VALUES ('NOPHONE', "
           "'1099NEC', '2019-01-01', '2100-12-31', 'NP', 'contactName=Ann')");
    RunSql("INSERT INTO Company (co, name, parentCo) VALUES ('NOSETUP', 'No set-up', 'NOSETUP')");
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        const char* co;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"formCode", "1099m"}}, "TST", "Unable to print form code: 1099m"},
        {{{"Stock", ""}}, "TST", "1099NEC Stock Not Specified!"},
        {{{"Stock", "NOSUCH"}}, "TST", "Form Stock NOSUCH Not Found!"},
        {{{"copytype", "4"}}, "TST", "No State or Local code provided and state/local copy was selected."},
        {{}, "NOBODY", "Company number not specified or not found"},
        {{}, "NOPHONE", "Missing contact phone number on setup for form code 1099NEC.\n "},
        {{}, "NOSETUP",
         "Error loading 1099 form setup information.\n  Make sure that you have an entry for form code 1099NEC that "
         "is effective on 12/31/2024.\n  Error: "},
        {{{"PDF", "0"}, {"Printer", "NOPRINTER"}}, "TST", "Can't open printer"},
        {{{"filterString", "1=1; DROP TABLE EInfo"}}, "TST", "The employee filter"},
    };
    for (const Case& c : cases) {
        StepRun run = Run(c.keys, c.co);
        EXPECT_EQ(run.hr, S_OK) << c.error;
        EXPECT_TRUE(run.goodbye) << c.error;
        EXPECT_EQ(run.code, -1) << c.error;
        Texts errors = run.Texts("error");
        ASSERT_EQ(errors.size(), 1u) << c.error;
        EXPECT_EQ(errors[0].substr(0, c.error.size()), c.error);
        EXPECT_TRUE(Pdfs().empty()) << c.error;
        EXPECT_EQ(Printed("TF-TST-C1-2024"), "no") << c.error;
    }
}

TEST_F(Print1099Run, EmployeeCopiesOfA1099NecToANamedPdfStampedAndMarked) {
    AddContractor("TST", "C1", "Brandt", "123-45-6789", "1099NEC", 2024, {{"Box1", "3520"}, {"Box4", "10"}},
                  {{"State1", "CA"}, {"CAWages", "3520"}, {"CAWithheld", "35.20"}, {"CAEIN", "123-4567-8"}});
    AddContractor("TST", "C2", "Zero", "223-45-6789", "1099NEC", 2024, {{"Box1", "0"}});
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, taxForm) "
           "VALUES ('TST', 'W1', 'Wanda', 'Wage', '333-45-6789', '2020-01-01', 'A', 'M', 'FT', 'W2')");
    StepRun run = Run({});
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    Texts info = run.Texts("info");
    EXPECT_EQ(Count(info, "Found 2 employees, but not all may have a 1099NEC!"), 1);
    EXPECT_EQ(Count(info, "1099NEC Totals are zero - skipping employee"), 1);
    EXPECT_EQ(run.max, 2) << "the progress runs over the company's 1099-NEC employees";
    std::vector<fs::path> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].filename().string(), "1099NEC24_TST_EE_20250115093000.PDF");
    ASSERT_EQ(QpdfCheck(pdfs[0].string()).status, 0);
    const std::string text = Words(pdfs[0]);
    for (const char* want : {"123-45-6789", "Brandt", "3520.00", "94-1234567", "Company", "CA", "123-4567-8"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
    EXPECT_EQ(text.find("333-45-6789"), std::string::npos) << "the W-2 employee gets no 1099";
    EXPECT_EQ(text.find("10.00"), std::string::npos) << "box 4 only with the set-up's showFITW";
    EXPECT_EQ(Printed("TF-TST-C1-2024"), "yes");
    EXPECT_EQ(Printed("TF-TST-C2-2024"), "no");
    EXPECT_EQ(QueryText("SELECT CASE WHEN printTime IS NULL THEN 'no' ELSE 'yes' END FROM STaxFormProcess WHERE "
                        "taxFormProcessId = 'YE2024'"),
              "yes");
}

// The print as a queued job whose worker is killed while it publishes its file (the PDF on disk
// beside its name, the PDF in place with its records not yet stamped, the records stamped with the
// job not yet ended): the next worker takes the job again and it ends with one complete PDF, under
// the name its first try chose, no staging file beside it, and the record stamped.
TEST_F(Print1099Run, AWorkerKilledWhileItPublishesLeavesOneFileOnceTheJobIsTakenAgain) {
    AddContractor("TST", "C1", "Brandt", "123-45-6789", "1099NEC", 2024, {{"Box1", "3520"}});
    auto worker = [&](const char* killAt) {
        if (killAt) ::setenv("VOSK_KILL_POINT", killAt, 1);
        RunResult r = RunProgram(VOSK_JOB_PATH, {"--worker", "--once"}, home.path() + "/worker.out");
        ::unsetenv("VOSK_KILL_POINT");
        return r;
    };
    for (const char* point : {"Print1099.BeforeRename", "Print1099.Delivered", "Print1099.Marked"}) {
        SCOPED_TRACE(point);
        RunSql("UPDATE CTaxForm SET printedDate = NULL");
        fs::remove_all(out);
        const std::string folder = out.string();
        CPropertiesBlock block;
        for (const auto& [k, v] : JobKeys{{"formCode", "1099NEC"}, {"taxFormProcessId", "YE2024"},
                                          {"Stock", "1099-BLANK"}, {"YearEndDate", "12/31/2024"}, {"PDF", "1"},
                                          {"PDFPath", folder.c_str()}, {"copytype", "1"}})
            block.SetAt(k, v);
        vosk::jobs::SubmitRequest request;
        request.jobClass = "VoskProcPayroll.Print1099";
        request.co = "TST";
        request.properties = static_cast<const char*>(block.Pack());
        const std::string job = vosk::jobs::JobQueue("").Submit(request);

        const RunResult killed = worker(point);
        ASSERT_EQ(killed.status, 137) << killed.output;
        ASSERT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "running");
        std::vector<fs::path> left = Pdfs();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].extension() == ".part", std::string(point) == "Print1099.BeforeRename") << left[0];
        // The try taken again comes a moment later than the first: its file keeps the first's name.
        ::sleep(1);
        const RunResult retake = worker(nullptr);
        ASSERT_EQ(retake.status, 0) << retake.output;
        EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "complete");
        EXPECT_EQ(QueryText("SELECT tries FROM SJob WHERE job = '" + job + "'"), "2");
        const std::vector<fs::path> files = Pdfs();
        ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
        EXPECT_EQ(files[0].extension(), ".PDF");
        if (left[0].extension() != ".part") {
            EXPECT_EQ(files[0], left[0]);
        }
        EXPECT_EQ(QpdfCheck(files[0].string()).status, 0);
        EXPECT_NE(Words(files[0]).find("3520.00"), std::string::npos);
        EXPECT_EQ(Printed("TF-TST-C1-2024"), "yes");
    }
}

// A 1099-R through the print run: its boxes by the 1099-R fields, the distribution code and the
// state line on the drawn face of blank paper, the record stamped.
TEST_F(Print1099Run, A1099RPrintsItsDistributionOnTheDrawnFace) {
    RunSql("INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties) VALUES ('TST', '1099R', "
           "'2019-01-01', '2100-12-31', 'R-TST', 'showSITW=1&showFITW=1&contactPhone=555-0100')");
    const char* fields[][3] = {{"GrossDistribution", "R1", "1"}, {"TaxableAmount", "R2a", "2a"},
                               {"FederalWithheld", "R4", "4"}};
    for (auto& f : fields)
        RunSql(std::string("INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey, fieldCode, "
                           "dataType) VALUES ('1099R', '") + f[0] + "', '2019-01-01', '2100-12-31', '" + f[1] + "', '" +
               f[2] + "', 'Money')");
    AddContractor("TST", "R1", "Pensioner", "321-54-9876", "1099R", 2024,
                  {{"R1", "12000"}, {"R2a", "10000"}, {"R4", "1200"}, {"distribution_codes", "7"}},
                  {{"State1", "CA"}, {"CAWages", "10000"}, {"CAWithheld", "300"}, {"CAEIN", "123-4567-8"}});
    StepRun run = Run({{"formCode", "1099R"}});
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    const std::vector<fs::path> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].filename().string(), "1099R24_TST_EE_20250115093000.PDF");
    ASSERT_EQ(QpdfCheck(pdfs[0].string()).status, 0);
    const std::string text = Words(pdfs[0]);
    for (const char* want : {"Pensioner", "321-54-9876", "12000.00", "10000.00", "1200.00", "300.00", "123-4567-8",
                             "Gross", "distribution", "Copy", "B"})
        EXPECT_NE((" " + text).find(" " + std::string(want) + " "), std::string::npos) << want << " in " << text;
    EXPECT_EQ(Printed("TF-TST-R1-2024"), "yes");
}

TEST_F(Print1099Run, BoxElevenAndTwelveAreReadFromTheirYearsOn) {
    // A record whose only amount is box 11 or 12: printed when its box is read that year, else it
    // has nothing to report.
    struct Case {
        int year;
        const char* key;
        bool printed;
    };
    const std::vector<Case> cases = {{2019, "Box12", false}, {2020, "Box12", true}, {2020, "Box11", false},
                                     {2021, "Box11", true}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "M" + std::to_string(++n);
        AddContractor("TST", id, "Misc" + id, "4" + std::to_string(n) + "3-45-6789", "1099M", c.year, {{c.key, "900"}});
        const std::string y = std::to_string(c.year), date = "12/31/" + y, process = "YE" + y;
        StepRun run = Run({{"formCode", "1099M"}, {"YearEndDate", date.c_str()}, {"taxFormProcessId", process.c_str()},
                           {"filterString", ("id = '" + id + "'").c_str()}});
        EXPECT_EQ(run.code, 0) << c.year << " " << c.key;
        EXPECT_EQ(Printed("TF-TST-" + id + "-" + y), c.printed ? "yes" : "no") << c.year << " " << c.key;
        EXPECT_EQ(Count(run.Texts("info"), "1099M Totals are zero - skipping employee"), c.printed ? 0 : 1)
            << c.year << " " << c.key;
    }
}

TEST_F(Print1099Run, AConsolidatedGroupPrintsEachPersonOnce) {
    AddCompany("100", "100");
    AddCompany("101", "100");
    AddCompany("200", "200");
    RunSql("INSERT INTO CTaxFormSettings (co, formCode, consolidated) VALUES ('100', '1099NEC', 1)");
    // The same person in 100 and 101: printed by 100 only. One with no record in 100: from 101.
    AddContractor("100", "P1", "Both", "111-11-1111", "1099NEC", 2024, {{"Box1", "700"}});
    AddContractor("101", "P1", "Both", "111-11-1111", "1099NEC", 2024, {{"Box1", "800"}});
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, taxForm) "
           "VALUES ('100', 'P2', 'Tobias', 'Later', '222-22-2222', '2020-01-01', 'A', 'M', 'FT', '1099NEC')");
    AddContractor("101", "P2", "Later", "222-22-2222", "1099NEC", 2024, {{"Box1", "900"}});
    AddContractor("200", "P3", "Outside", "333-33-3333", "1099NEC", 2024, {{"Box1", "1000"}});
    StepRun run = Run({}, "100");
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    Texts info = run.Texts("info");
    EXPECT_EQ(Count(info, "Found 2 employees, but not all may have a 1099NEC!"), 2);
    EXPECT_EQ(Count(info, "Employee already proccessed - skipping"), 1);
    EXPECT_EQ(run.max, 2) << "the range is set by the first company";
    EXPECT_EQ(Printed("TF-100-P1-2024"), "yes");
    EXPECT_EQ(Printed("TF-101-P1-2024"), "no");
    EXPECT_EQ(Printed("TF-101-P2-2024"), "yes");
    EXPECT_EQ(Printed("TF-200-P3-2024"), "no");

    // A company of the group that is not its parent is skipped.
    RunSql("INSERT INTO CTaxFormSettings (co, formCode, consolidated) VALUES ('101', '1099NEC', 1)");
    StepRun member = Run({}, "101");
    EXPECT_EQ(member.code, 0);
    EXPECT_EQ(Count(member.Texts("info"), "Skipping consolidated company as it is not a parent."), 1);
}

TEST_F(Print1099Run, AStateCopyFindsItsStateAfterAnother) {
    AddContractor("TST", "C1", "Brandt", "123-45-6789", "1099NEC", 2024, {{"Box1", "3520"}},
                  {{"State1", "NY"}, {"NYWages", "1000"}, {"NYWithheld", "11"}, {"NYEIN", "NY-1"},
                   {"State2", "CA"}, {"CAWages", "2520"}, {"CAWithheld", "25.20"}, {"CAEIN", "CA-2"}});
    StepRun run = Run({{"copytype", "4"}, {"State", "CA"}});
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    std::vector<fs::path> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].filename().string(), "1099NEC24_TST_STATE_CA_20250115093000.PDF");
    const std::string text = Words(pdfs[0]);
    EXPECT_NE(text.find("CA-2"), std::string::npos);
    EXPECT_NE(text.find("2520.00"), std::string::npos);
    EXPECT_EQ(text.find("NY-1"), std::string::npos);
    EXPECT_EQ(Printed("TF-TST-C1-2024"), "yes");
}

TEST_F(Print1099Run, ARefusedPageLeavesNoFileStampOrMark) {
    AddContractor("TST", "C1", "Brandt", "123-45-6789", "1099NEC", 2024, {{"Box1", "3520"}});
    setenv("VOSK_FAULT_POINT", "Print1099.refuseStart:1", 1);
    StepRun run = Run({});
    unsetenv("VOSK_FAULT_POINT");
    EXPECT_EQ(run.code, -1);
    Texts errors = run.Texts("error");
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to start page");
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_EQ(Printed("TF-TST-C1-2024"), "no");
    EXPECT_EQ(QueryText("SELECT CASE WHEN printTime IS NULL THEN 'no' ELSE 'yes' END FROM STaxFormProcess WHERE "
                        "taxFormProcessId = 'YE2024'"),
              "no");
}

}  // namespace
