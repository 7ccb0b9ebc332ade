// The corrected and the Puerto Rico W-2 through the registered W-2 print run, against the home's
// database: corrections beside the records they correct, printed one page a form with what differs
// where the form shows it, and Puerto Rico employees' forms two copies a page with the run's totals,
// read back from the PDF and the error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// The pictures named by the run's notes that a form's face is drawn in place of the site's
// picture of the blank form, by their file names.
Texts FaceNotes(const Texts& info) {
    const std::string start = "The picture of the blank form (", end = ") is not installed: the form's face is drawn";
    Texts names;
    for (const std::string& line : info)
        if (line.rfind(start, 0) == 0 && line.size() > start.size() + end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            names.push_back(fs::path(line.substr(start.size(), line.size() - start.size() - end.size())).filename());
    return names;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

const std::string kCompany = Block({{"co_ein", "12-3456789"},
                                    {"co_name", "Test Bakery"},
                                    {"co_address1", "1 Main St"},
                                    {"co_city", "Trenton"},
                                    {"co_state", "NJ"},
                                    {"co_zip", "08608"}});

// A W-2 record of 2024 of process YE2024.
struct Record {
    std::string taxFormId, id, mode = "Original";
    std::string federal, state, local, box14, company = kCompany, employee;
};

Record Rec(const std::string& federal, const std::string& state = "", const std::string& box14 = "",
           const std::string& employee = "") {
    Record r;
    r.federal = federal;
    r.state = state;
    r.box14 = box14;
    r.employee = employee;
    return r;
}

void Add(const Record& r) {
    RunSql("INSERT INTO CTaxForm (taxFormId, co, id, taxForm, periodEnd, taxFormProcessId, runType, federalData, "
           "stateData, localData, box14Data, companyData, employeeData) VALUES (" +
           Quote(r.taxFormId) + ", 'TST', " + Quote(r.id) + ", 'W2', '2024-12-31', 'YE2024', " + Quote(r.mode) + ", " +
           Quote(r.federal) + ", " + Quote(r.state) + ", " + Quote(r.local) + ", " + Quote(r.box14) + ", " +
           Quote(r.company) + ", " + Quote(r.employee) + ")");
}

void AddEmployee(const std::string& id, const std::string& last, const std::string& ssn, const char* status = "A") {
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
           "taxForm) VALUES ('TST', '" + id + "', 'Ann', '" + last + "', '" + ssn + "', '2020-01-01', '" + status +
           "', 'M', 'FT', 'W2')");
}

std::string Identity(const std::string& last, const std::string& ssn,
                     std::initializer_list<std::pair<const char*, const char*>> more = {}) {
    CPropertiesBlock b;
    b.SetAt("ssn", ssn.c_str());
    b.SetAt("firstname", "Ann");
    b.SetAt("lastname", last.c_str());
    b.SetAt("address1", "4 Oak St");
    b.SetAt("city", "Camden");
    b.SetAt("state", "NJ");
    b.SetAt("zip", "08101");
    for (const auto& [k, v] : more) b.SetAt(k, v);
    return static_cast<const char*>(b.Pack());
}

// An employee's Original record and his correction of it.
void AddCorrected(const std::string& id, const std::string& last, const std::string& ssn, Record original,
                  Record correction, const char* correctsId = nullptr) {
    AddEmployee(id, last, ssn);
    original.taxFormId = "TF-" + id;
    original.id = id;
    if (original.employee.empty()) original.employee = Identity(last, ssn);
    Add(original);
    correction.taxFormId = "TFC-" + id;
    correction.id = id;
    correction.mode = "Correction";
    if (correction.employee.empty()) correction.employee = Identity(last, ssn);
    CPropertiesBlock federal(correction.federal.c_str(), 10, 0, 1);
    federal.SetAt("OriginalTaxFormId", correctsId ? correctsId : original.taxFormId.c_str());
    correction.federal = static_cast<const char*>(federal.Pack());
    Add(correction);
}

// A word of the document in the field of a form whose box starts at (x, top), in thousandths of an
// inch as the page engine places a value's box (the stock's text offsets included): on the field's
// line, within its first `span` points (an amount stands after its padding).
// A word of the W-2c's Courier 10 in the box whose top is `top`: its baseline the font's cell
// (805/1000 of the size) under the top, and pdftotext's top of the word Courier's ascent (629/1000)
// above the baseline, so 1.76 points under the box's top.
bool WordAt(const std::vector<PdfWord>& words, int page, const std::string& text, double x, double top,
            double span = 100) {
    return std::any_of(words.begin(), words.end(), [&](const PdfWord& w) {
        return w.page == page && w.text == text && w.xMin > x * 0.072 - 1.5 && w.xMax < x * 0.072 + span + 1.5 &&
               std::fabs(w.yMin - (top * 0.072 + 1.76)) < 1.5;
    });
}

bool OnPage(const std::vector<PdfWord>& words, int page, const std::string& text) {
    return std::any_of(words.begin(), words.end(),
                       [&](const PdfWord& w) { return w.page == page && w.text == text; });
}

int Pages(const std::vector<PdfWord>& words) {
    std::set<int> pages;
    for (const PdfWord& w : words) pages.insert(w.page);
    return static_cast<int>(pages.size());
}

class W2cRun : public PrintStepTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrintStepTest::SetUp());
        vosk::fixtures::AddSmallCompany("TST");
        RunSql("DELETE FROM EInfo WHERE co = 'TST'");
        RunSql("INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd, properties) VALUES ('YE2024', "
               "'Year end 2024', '2024-12-31', 'W2PRConfirmation=PR-CONF-9')");
        StartSystem("w2s");
    }
    // A run into an emptied output folder.
    StepRun Run(const JobKeys& keys) {
        fs::remove_all(out);
        return RunPrintW2(out.string(), keys, "TST");
    }
    // The run's one file of a kind (".PDF", ".htm").
    fs::path File(const std::string& ending) {
        std::vector<fs::path> found;
        if (fs::exists(out))
            for (const auto& e : fs::directory_iterator(out))
                if (e.path().string().size() >= ending.size() &&
                    e.path().string().compare(e.path().string().size() - ending.size(), ending.size(), ending) == 0)
                    found.push_back(e.path());
        EXPECT_EQ(found.size(), 1u) << ending;
        return found.empty() ? fs::path() : found[0];
    }
    static std::string Printed(const std::string& taxFormId) {
        return QueryText("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm WHERE taxFormId = '" +
                         taxFormId + "'");
    }
};

const std::string kNewJersey = Block({{"State1", "NJ"}, {"NJWages", "1000.00"}, {"NJWithheld", "30.00"}, {"NJEIN", "N-1"}});

TEST_F(W2cRun, ACorrectionPrintsWhatDiffersBesideWhatWasReported) {
    // Box 1 from 1000 to nothing; its key opens the packed text.
    AddCorrected("E1", "Baker", "111-11-1111", Rec("FedWages=1000.00&FedWithheld=100.00", kNewJersey),
                 Rec("FedWages=0.00&FedWithheld=100.00", kNewJersey));
    // Only the social security number was corrected.
    AddCorrected("E2", "Cole", "222-22-2222", Rec("FedWages=500.00"),
                 Rec("FedWages=500.00", "", "", Identity("Cole", "222-22-2222", {{"IncorrectSSN", "222222220"}})));
    // Nothing differs.
    AddCorrected("E3", "Dunn", "333-33-3333", Rec("FedWages=700.00", kNewJersey),
                 Rec("FedWages=700.00", kNewJersey));
    // The correction names a record that is not stored.
    AddCorrected("E4", "Ortiz", "444-44-4444", Rec("FedWages=1.00"), Rec("FedWages=2.00"), "TF-NONE");
    // A box 14 line the correction no longer has is corrected to nothing.
    AddCorrected("E5", "Price", "555-55-5555", Rec("FedWages=9.00", "", "code1=UNION&UNION=40.00"),
                 Rec("FedWages=9.00"));
    // Of two state lines only the second differs: that state is printed, and no blank form.
    const std::string twoStates = kNewJersey + "&State2=PA&PAWages=1000.00&PAWithheld=20.00&PAEIN=P-1";
    AddCorrected("E6", "Quinn", "666-66-6666", Rec("FedWages=9.00", twoStates),
                 Rec("FedWages=9.00", kNewJersey + "&State2=PA&PAWages=1000.00&PAWithheld=25.00&PAEIN=P-1"));

    StepRun run = Run({{"PrintCorrections", "1"}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const Texts info = run.Texts("info"), warnings = run.Texts("warning");
    EXPECT_EQ(Count(warnings, "Failed to find CTaxForm entry for correction.  No correction to process."), 1);
    EXPECT_EQ(Count(info, "Printing Correction for Ann  Ortiz"), 0);
    EXPECT_EQ(Count(info, "Printing Correction for Ann  Baker"), 1);
    EXPECT_EQ(Count(info, "No correction needed"), 1);
    // The site has no picture of the form: its face is drawn, said once a run.
    EXPECT_EQ(FaceNotes(info), Texts{"24BW2CA.png"}) << ::testing::PrintToString(info);
    for (const std::string& w : warnings) EXPECT_EQ(w.find("Unable to load/draw"), std::string::npos) << w;
    for (const auto& [id, printed] : std::vector<std::pair<std::string, std::string>>{
             {"TFC-E1", "yes"}, {"TFC-E2", "yes"}, {"TFC-E3", "no"}, {"TFC-E4", "no"}, {"TFC-E5", "yes"},
             {"TFC-E6", "yes"}, {"TF-E1", "no"}})
        EXPECT_EQ(Printed(id), printed) << id;

    const fs::path pdf = File(".PDF");
    EXPECT_EQ(pdf.filename().string(), "TSTW224EEW2C_20250115093000.PDF");
    EXPECT_EQ(QpdfCheck(pdf.string()).status, 0);
    const std::vector<PdfWord> words = PdfWords(pdf.string());
    ASSERT_EQ(Pages(words), 4);
    // The form's origin (225, 150) and the text offsets (100, 150): box 1's pair at x 0 and 1900,
    // y 3575; a value's box starts 80 above its line.
    auto at = [&](int page, const std::string& text, int x, int y) { return WordAt(words, page, text, 225 + x + 100, 150 + y + 150 - 80); };
    EXPECT_TRUE(at(1, "1000.00", 0, 3575));
    EXPECT_TRUE(at(1, "-0-", 1900, 3575));
    EXPECT_TRUE(at(1, "Baker", 6000, 2375));
    EXPECT_FALSE(at(1, "NJ", 100, 7050));  // the state line did not change
    EXPECT_FALSE(OnPage(words, 1, "100.00"));  // nor box 2
    EXPECT_TRUE(OnPage(words, 1, "Records"));  // "Copy C -- For the Employee's Records"
    // Box e marks the corrected number, shown in box f.
    EXPECT_TRUE(at(2, "X", 7300, 1220));
    EXPECT_TRUE(at(2, "222222220", 5200, 1700));
    EXPECT_FALSE(OnPage(words, 2, "500.00"));
    // Box 14's line: the label and its amount, against "-0-".
    EXPECT_TRUE(at(3, "UNION", 50, 5900));
    EXPECT_TRUE(at(3, "40.00", 50, 5900));
    EXPECT_TRUE(at(3, "-0-", 1950, 5900));
    // The second state line, alone on its form.
    EXPECT_TRUE(at(4, "PA", 100, 7050));
    EXPECT_TRUE(at(4, "P-1", 2000, 7400));
    EXPECT_TRUE(at(4, "20.00", 0, 8075));
    EXPECT_TRUE(at(4, "25.00", 1900, 8075));
    EXPECT_FALSE(at(4, "NJ", 100, 7050) || at(4, "NJ", 4200, 7050));

    // The employer's copies carry their legend.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    run = Run({{"PrintCorrections", "1"}, {"copytype", "2"}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    const std::vector<PdfWord> employer = PdfWords(File(".PDF").string());
    EXPECT_EQ(Pages(employer), 4);
    EXPECT_TRUE(OnPage(employer, 1, "Employer's"));
}

TEST_F(W2cRun, PuertoRicoFormsPrintTwoCopiesAPageAndTheTotalsKeepSkippedEmployees) {
    RunSql("INSERT INTO CTaxFormSettings (co, formCode, skipOnline, printTerminated) VALUES ('TST', 'W2', 1, 0)");
    struct Employee {
        const char* id;
        const char* last;
        const char* status;
        int online;
        const char* federal;
        const char* printed;
    };
    const Employee employees[] = {
        {"ZERO", "Zero", "A", 0, "W2PR_box6=0.00", "no"},
        {"TINY", "Tiny", "A", 0, "W2PR_box6=0.004", "yes"},
        {"NEG", "Negative", "A", 0, "W2PR_box7=500.00&W2PR_box16a=-1.00", "no"},
        {"FULL", "Full", "A", 0,
         "W2PR_box6=30000.00&W2PR_box7=100.00&W2PR_box8=20.00&W2PR_box9=3.00&W2PR_box10=0.50&pr_pensionstart=03/15/2019",
         "yes"},
        {"ONLINE", "Online", "A", 1, "W2PR_box6=1000.00", "no"},
        {"GONE", "Gone", "T", 0, "W2PR_box6=500.00", "no"},
        // A pension start that is no date prints none; a status the company lacks and no kiosk
        // settings are warnings, and the form prints.
        {"ODD", "Wrongdate", "Z", -1, "W2PR_box6=1.00&pr_pensionstart=13/45/2019", "yes"},
    };
    for (const Employee& e : employees) {
        AddEmployee(e.id, e.last, "777-00-0000", e.status);
        RunSql(std::string("INSERT INTO ETax (co, ID, tcode, filingStatus, startDate) VALUES ('TST', '") + e.id +
               "', 'PR', 'MS', '2020-01-01')");
        if (e.online >= 0)
            RunSql(std::string("INSERT INTO EmployeeKioskElectionSettings (co, ID, onlineTaxForm) VALUES ('TST', '") +
                   e.id + "', " + std::to_string(e.online) + ")");
        Record r = Rec(std::string(e.federal) + "&HasPuertoRico=1", "", "", Identity(e.last, "777-00-0000"));
        r.taxFormId = std::string("TF-") + e.id;
        r.id = e.id;
        Add(r);
    }

    StepRun run = Run({{"copytype", "6"}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    for (const Employee& e : employees) EXPECT_EQ(Printed(std::string("TF-") + e.id), e.printed) << e.id;
    const Texts info = run.Texts("info"), warnings = run.Texts("warning");
    EXPECT_EQ(Count(warnings, "Company: TST, Employee ID: NEG has a negative amount in box(es):  16a skipping employee!"), 1);
    EXPECT_EQ(Count(info, "Will not print tax form, employee has elected for online tax form."), 1);
    EXPECT_EQ(Count(info, "Will not print tax form, employee is terminated."), 1);
    EXPECT_EQ(FaceNotes(info), Texts{"2013PRW2D.png"}) << ::testing::PrintToString(info);
    for (const std::string& w : warnings) EXPECT_EQ(w.find("Unable to load/draw"), std::string::npos) << w;
    EXPECT_EQ(Count(info, "Ann   Full"), 1);
    EXPECT_EQ(Count(warnings, "Employee ODD (Wrongdate, Ann ) has the status \"Z\", which is not one of the company's: "
                              "he is printed as not terminated."),
              1);
    EXPECT_EQ(Count(warnings, "Employee ODD (Wrongdate, Ann ) has no kiosk election settings: he is printed as not "
                              "having chosen online forms."),
              1);

    // One error row, for box 16a.
    std::ifstream report(File(".htm"));
    std::stringstream html;
    html << report.rdbuf();
    EXPECT_NE(html.str().find("<td align=right>16a</td><td align=right>-1.000000</td>"), std::string::npos);
    EXPECT_NE(html.str().find("1 Total Errors"), std::string::npos);

    const fs::path pdf = File(".PDF");
    EXPECT_EQ(QpdfCheck(pdf.string()).status, 0);
    const std::vector<PdfWord> words = PdfWords(pdf.string());
    // Full's page, Tiny's and Wrongdate's (by last name), the totals' page.
    ASSERT_EQ(Pages(words), 4);
    auto copies = [&](int page, const std::string& text) {
        return std::count_if(words.begin(), words.end(),
                             [&](const PdfWord& w) { return w.page == page && w.text == text; });
    };
    EXPECT_EQ(copies(1, "Full"), 2);
    EXPECT_EQ(copies(1, "123.50"), 2);  // box 11: boxes 7 to 10
    EXPECT_EQ(copies(1, "PR-CONF-9"), 2);
    EXPECT_EQ(copies(2, "Tiny"), 2);
    // The pension plan's start: day, six blanks, month, four blanks, year (Courier 8, 4.8 points a
    // character), in the upper form at (750 + 2750 + 100, 1750 + 150 - 80).
    const double x = (750 + 2750 + 100) * 0.072, top = (1750 + 150 - 80) * 0.072;
    for (const auto& [text, column] : std::vector<std::pair<std::string, int>>{{"15", 0}, {"03", 8}, {"2019", 14}})
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const PdfWord& w) {
            return w.page == 1 && w.text == text && std::fabs(w.xMin - (x + column * 4.8)) < 1.5 &&
                   std::fabs(w.yMin - top) < 1.5;
        })) << text;
    EXPECT_FALSE(OnPage(words, 2, "2019"));
    EXPECT_EQ(copies(3, "Wrongdate"), 2);
    EXPECT_FALSE(OnPage(words, 3, "2019"));
    // The totals count the printed forms and the skipped ones, whose amounts they keep.
    EXPECT_EQ(copies(4, "31501.00"), 2);
    std::string totals;
    for (const PdfWord& w : words)
        if (w.page == 4) totals += w.text + " ";
    EXPECT_NE(totals.find("Total W2's printed = 3 "), std::string::npos) << totals;
    EXPECT_NE(totals.find("Online Count = 2 "), std::string::npos) << totals;

    // A totals-only run counts and totals the same forms and draws only the totals' page.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    run = Run({{"copytype", "6"}, {"PrintTotalsOnly", "1"}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    const std::vector<PdfWord> only = PdfWords(File(".PDF").string());
    EXPECT_EQ(Pages(only), 1);
    totals.clear();
    for (const PdfWord& w : only) totals += w.text + " ";
    EXPECT_NE(totals.find("Total W2's printed = 3 "), std::string::npos) << totals;
    EXPECT_NE(totals.find("31501.00"), std::string::npos) << totals;
}

}  // namespace
