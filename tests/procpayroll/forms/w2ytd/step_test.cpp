// The year-to-date W-2 printer run through the registered server against the home's database and
// the outside components: a small company with a year of pay history, its PDFs read back, and the
// W-3 totals the run leaves in its job.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

const char* const kWorld = R"SQL(
UPDATE Company SET name = 'Test Bakery', federalId = '99-9999999', address1 = '1 Main St', city = 'Davis', state = 'CA', zip = '95616' WHERE co = 'TST'
DELETE FROM EInfo WHERE co = 'TST'
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
UPDATE STaxCode SET yearEndCode = 'CA' WHERE tcode = 'CASIT'
UPDATE CTax SET taxId = 'CA-77', stateTax = 1 WHERE co = 'TST' AND tcode = 'CASIT'
UPDATE CDed SET dedType = '401k' WHERE co = 'TST' AND dcode = '401K'
INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('LASER', 'Office laser', 'pdf')
)SQL";

// An employee with one paycheck of 2024 holding `lines` ("det code amount taxable" rows).
void AddEmployee(const std::string& id, const std::string& last, const std::string& taxForm,
                 const std::vector<std::string>& lines) {
    std::string hex;
    for (unsigned char ch : id) {
        char two[3];
        snprintf(two, sizeof two, "%02X", ch);
        hex += two;
    }
    const std::string trans = "D0000000-0000-0000-0000-" + std::string(12 - hex.size(), '0') + hex;
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
           "address1, city, state, zip, taxForm) VALUES ('TST', '" +
           id + "', 'Ann', '" + last + "', '123-45-6789', '2020-01-01', 'A', 'M', 'FT', '4 Oak St', 'Davis', 'CA', '95616', '" +
           taxForm + "')\nINSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', '" + id +
           "', '2024-06-14', 0, '" + trans + "')");
    for (const std::string& line : lines) {
        char det[4], code[16];
        double amount = 0, taxable = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%3s %15s %lf %lf", det, code, &amount, &taxable), 4) << line;
        RunSql("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable, hours) VALUES ('" + trans +
               "', 'TST', '" + det + "', '" + code + "', " + std::to_string(amount) + ", " + std::to_string(taxable) +
               ", 0)");
    }
}

// What a run did, and its job's properties afterwards.
struct JobRun : StepRun {
    CPropertiesBlock job;
};

class TaxFormW2Run : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        ASSERT_NO_FATAL_FAILURE(RegisterServerLibrary(VOSK_EMPLOYEE_SERVER));
        vosk::fixtures::AddSmallCompany("TST");
        RunSql(kWorld);
        AddEmployee("W01", "Baker", "W2",
                    {"T FIT 5000 50000", "T SS 3100 50000", "T MED 725 50000", "T CASIT 2000 50000", "E REG 50000 0",
                     "D 401K 1000 0"});
        AddEmployee("W02", "Cole", "W2", {"T FIT 1000 20000", "T SS 1240 20000", "T MED 290 20000", "E REG 20000 0"});
        AddEmployee("W03", "Dunn", "1099M", {"E REG 900 0"});
        AddEmployee("W04", "Eads", "W2", {"T FIT -5 100", "E REG 100 0"});
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        out = fs::path(home.path()) / "w2s";
    }
    void TearDown() override {
        unsetenv("VOSK_FAULT_POINT");
        if (system) system->Release();
    }
    JobRun Start(std::vector<std::pair<const char*, const char*>> keys, const char* co = "TST") {
        CPropertiesBlock block;
        block.SetAt("Stock", "W2-4UP");
        block.SetAt("YearEndDate", "12/31/2024");
        block.SetAt("PDF", "1");
        block.SetAt("PDFPath", out.string().c_str());
        block.SetAt("copytype", "1");
        for (const auto& [k, v] : keys) block.SetAt(k, v);
        JobRun run;
        IKVTProcessor* processor = CreateProcessor("VoskProcPayroll.TaxFormW2");
        if (!processor) return run;
        IKVTSJob* job = vosk::jobs::NewJob(co, static_cast<const char*>(block.Pack()));
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        run.hr = processor->Process(system, job, static_cast<IKVTProgress*>(progress));
        run.events = progress->Events();
        run.goodbye = progress->HasGoodbye();
        run.code = progress->GoodbyeCode();
        BSTR text = nullptr;
        job->get_Properties(&text);
        run.job.Unpack(text ? vosk::BstrToAnsi(text).c_str() : "");
        SysFreeString(text);
        progress->Release();
        job->Release();
        processor->Release();
        return run;
    }
    std::vector<std::string> Pdfs() const {
        std::vector<std::string> names;
        std::error_code ec;
        if (fs::is_directory(out, ec))
            for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The words of each page of the run's one PDF, each followed by a blank.
    std::vector<std::string> Pages(const std::string& name) const {
        std::vector<std::string> pages;
        for (const PdfWord& w : PdfWords((out / name).string())) {
            if (static_cast<int>(pages.size()) < w.page) pages.resize(static_cast<std::size_t>(w.page));
            pages[static_cast<std::size_t>(w.page - 1)] += w.text + " ";
        }
        return pages;
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
    fs::path out;
};

bool HaveTools() { return !Which("pdftotext").empty(); }

TEST_F(TaxFormW2Run, AJobThatCannotPrintSaysWhyEndsOnceAndWritesNothing) {
    const struct {
        std::vector<std::pair<const char*, const char*>> keys;
        const char* co;
        const char* error;
    } cases[] = {
        {{{"Stock", ""}}, "TST", "W2 Stock Not Specified!"},
        {{{"Stock", "NOSUCH"}}, "TST", "W2 Stock NOSUCH Not Found!"},
        {{}, "ZZZ", "Company not specified or not found"},
        {{{"PDF", "0"}, {"Printer", "NOSUCH"}}, "TST", "Can't open printer"},
        {{{"Sort", "lastname; DELETE FROM EInfo"}}, "TST",
         "The sort order \"lastname; DELETE FROM EInfo\" was refused: the columns must be separated by commas. "
         "Nothing was printed."},
    };
    for (const auto& c : cases) {
        JobRun run = Start(c.keys, c.co);
        EXPECT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
        EXPECT_TRUE(Pdfs().empty());
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST'"), "4");
}

TEST_F(TaxFormW2Run, TheCopyTypeChoosesTheCopiesAndNamesThePdf) {
    const struct {
        const char* copytype;
        const char* local;
        const char* file;
    } cases[] = {
        {"0", "", "TSTW2ER.PDF"}, {"1", "", "TSTW2EE.PDF"}, {"2", "", "TSTW2ER.PDF"},   {"3", "", "TSTW2ST.PDF"},
        {"3", "CA", "TSTW2LCL.PDF"}, {"5", "", "TSTW2RED.PDF"}, {"6", "", "TSTW2PR.PDF"}, {"9", "", "TSTW2ER.PDF"},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        JobRun run = Start({{"copytype", c.copytype}, {"Local", c.local}});
        EXPECT_TRUE(run.Texts("error").empty()) << c.copytype << ": " << run.Texts("error")[0];
        EXPECT_EQ(run.Texts("result"), Texts{"finished"}) << c.copytype;
        EXPECT_EQ(Pdfs(), Texts{c.file}) << c.copytype;
    }
    // One trailing backslash of the folder is dropped; without a folder the PDF goes to the
    // output folder the job's "C:\" stands for.
    fs::remove_all(out);
    JobRun trailing = Start({{"PDFPath", (out.string() + "\\").c_str()}});
    EXPECT_EQ(Pdfs(), Texts{"TSTW2EE.PDF"});
    JobRun root = Start({{"PDFPath", ""}, {"copytype", "2"}});
    EXPECT_TRUE(fs::exists(fs::path(home.path()) / "output" / "TSTW2ER.PDF"));
    EXPECT_NE(root.Texts("info").back().find("W2s output to PDF file "), std::string::npos);
}

TEST_F(TaxFormW2Run, EmployeeCopiesEndOnTheirOwnPageAndTheCompanyTotalsFollow) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils are not installed";
    JobRun run = Start({});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    EXPECT_EQ(run.Texts("title"), Texts{"Processing Forms W2"});
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Found 4 employees, but not all may have a W2!"), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "Ann   Baker"), info.end());
    // The 1099 payee is passed over silently; a negative box rejects the employee, named.
    EXPECT_EQ(std::find(info.begin(), info.end(), "Ann   Dunn"), info.end());
    EXPECT_EQ(run.Texts("warning"),
              Texts{"Company: Test Bakery, Employee ID: W04 has a negative amount in box(es):  2 skipping employee!"});
    const std::vector<std::string> pages = Pages("TSTW2EE.PDF");
    ASSERT_EQ(pages.size(), 3u);
    // Baker has a state line: copies B, C and 2, and an extra copy fills his page.
    EXPECT_EQ(Count(pages[0], "Copy B To Be Filed"), 1);
    EXPECT_EQ(Count(pages[0], "Copy C For"), 1);
    EXPECT_EQ(Count(pages[0], "Copy 2 To Be Filed"), 1);
    EXPECT_EQ(Count(pages[0], "Extra Employee Copy"), 1);
    EXPECT_EQ(Count(pages[0], "50000.00"), 4 * 4);  // boxes 1, 3, 5 and 16 of each form
    EXPECT_EQ(Count(pages[0], "CA-77"), 4);
    EXPECT_EQ(Count(pages[0], "1000.00"), 4);  // box 12a D
    // Cole has none: B and C, then two extra copies.
    EXPECT_EQ(Count(pages[1], "Extra Employee Copy"), 2);
    EXPECT_EQ(Count(pages[1], "20000.00"), 4 * 3);
    // The totals: two W-2s, their sums.
    EXPECT_NE(pages[2].find("COMPANY TOTALS - (TST)"), std::string::npos);
    EXPECT_NE(pages[2].find("Total Number of W2's 2"), std::string::npos);
    EXPECT_NE(pages[2].find("70000.00"), std::string::npos);
    EXPECT_NE(pages[2].find("CA W2 count = 1"), std::string::npos);
}

TEST_F(TaxFormW2Run, EmployerCopiesShareTheirPagesAndARangeChoosesTheEmployees) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils are not installed";
    JobRun run = Start({{"copytype", "2"}});
    std::vector<std::string> pages = Pages("TSTW2ER.PDF");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Count(pages[0], "Copy D for EMPLOYER"), 2);
    EXPECT_EQ(Count(pages[0], "COMPANY TOTALS - (TST)"), 1);
    EXPECT_EQ(Count(pages[0], "Extra Employee Copy"), 0);

    fs::remove_all(out);
    run = Start({{"copytype", "2"}, {"FirstEmployee", "W02"}, {"LastEmployee", "W02"}});
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Employee W01 skipped"), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "Employee W02"), info.end());
    pages = Pages("TSTW2ER.PDF");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Count(pages[0], "Copy D for EMPLOYER"), 1);
    EXPECT_NE(pages[0].find("Total Number of W2's 1"), std::string::npos);
}

// The note of a form whose site's picture is not installed, and the picture's path it names.
const char kNoteStart[] = "The picture of the blank form (";
const char kNoteEnd[] = ") is not installed: the form's face is drawn";
std::vector<std::string> PictureNotes(const Texts& info) {
    std::vector<std::string> paths;
    for (const std::string& line : info)
        if (line.rfind(kNoteStart, 0) == 0 && line.size() > sizeof kNoteEnd &&
            line.compare(line.size() - (sizeof kNoteEnd - 1), std::string::npos, kNoteEnd) == 0)
            paths.push_back(line.substr(sizeof kNoteStart - 1, line.size() - (sizeof kNoteStart - 1) - (sizeof kNoteEnd - 1)));
    return paths;
}

// The pre-printed three-up stock: three forms a page at their places, each employee's copies on a
// page of their own, then the totals. Without the site's picture of the form its face is drawn,
// said once a run as a note; a picture file that is not a PNG is a warning on each page.
TEST_F(TaxFormW2Run, TheThreeUpStockPrintsThreeFormsAPage) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils are not installed";
    JobRun run = Start({{"Stock", "W2-3UP"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    for (const std::string& w : run.Texts("warning")) EXPECT_EQ(w.find("Unable to load/draw"), std::string::npos) << w;
    const std::vector<std::string> noted = PictureNotes(run.Texts("info"));
    ASSERT_EQ(noted.size(), 1u) << "once a run: " << ::testing::PrintToString(run.Texts("info"));
    EXPECT_EQ(fs::path(noted[0]).filename(), "5BW23UP.png");
    const std::vector<std::string> pages = Pages("TSTW2EE.PDF");
    ASSERT_EQ(pages.size(), 3u);
    // Baker: copies B, C and 2 fill his page; box 1, 3, 5 and 16 of each form.
    EXPECT_EQ(Count(pages[0], "50000.00"), 3 * 4);
    EXPECT_EQ(Count(pages[0], "CA-77"), 3);
    // Cole: copies B and C, and an extra copy fills his page.
    EXPECT_EQ(Count(pages[1], "20000.00"), 3 * 3);
    EXPECT_NE(pages[2].find("70000.00"), std::string::npos);
    // The values stand in the three rows of the stock: Baker's box 1 on each, one row under another.
    std::vector<double> rows;
    for (const PdfWord& w : PdfWords((out / "TSTW2EE.PDF").string()))
        if (w.page == 1 && w.text == "123-45-6789") rows.push_back(w.yMin);
    ASSERT_EQ(rows.size(), 3u);
    std::sort(rows.begin(), rows.end());
    // The forms' origins are 3,620 and 3,625 thousandths of an inch apart (150, 3,770, 7,395).
    EXPECT_NEAR(rows[1] - rows[0], 3620 * 0.072, 1);
    EXPECT_NEAR(rows[2] - rows[1], 3625 * 0.072, 1);
    // The face is drawn: each form's captions.
    EXPECT_EQ(Count(pages[0], "Wages, tips, other comp."), 3);

    // A picture file the site broke: a warning on each page, no note; the face is drawn all the same.
    fs::create_directories(fs::path(noted[0]).parent_path());
    std::ofstream(noted[0], std::ios::binary) << "not a picture";
    fs::remove_all(out);
    JobRun broken = Start({{"Stock", "W2-3UP"}});
    EXPECT_EQ(broken.Texts("result"), Texts{"finished"});
    const Texts warnings = broken.Texts("warning");
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.rfind("Unable to load/draw 3up W2 form.  ", 0) == 0; }),
              3)
        << "one a page: " << ::testing::PrintToString(warnings);
    EXPECT_TRUE(PictureNotes(broken.Texts("info")).empty());
    EXPECT_EQ(Count(Pages("TSTW2EE.PDF")[0], "Wages, tips, other comp."), 3);
}

// A street address longer than box f is cut at the form's right rule (45 letters of 10 points),
// said once for the employee however many copies show it.
TEST_F(TaxFormW2Run, AnAddressLongerThanItsBoxIsCutAndSaidOnce) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string street = "12345 North Longview Industrial Parkway Apt 9";  // 45 letters
    RunSql("UPDATE EInfo SET address1 = '" + street + "', address2 = 'Unit C' WHERE ID = 'W01'");
    JobRun run = Start({});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const std::string whole = street + " Unit C";  // 52 letters: box f's street line
    const Texts warnings = run.Texts("warning");
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "Employee W01: the employee's street address \"" + whole +
                             "\" is longer than its box on the form and is printed as \"" + whole.substr(0, 45) + "\"."),
              1)
        << ::testing::PrintToString(warnings);
    const std::vector<std::string> pages = Pages("TSTW2EE.PDF");
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(Count(pages[0], "Unit C"), 0);
    EXPECT_EQ(Count(pages[0], "Parkway Apt 9 "), 4) << "the street on each of the four copies";
}

TEST_F(TaxFormW2Run, TheW3TotalsGoIntoTheJob) {
    const struct {
        const char* copytype;
        const char* printW3;
        bool file;
    } cases[] = {{"2", "1", true}, {"4", "0", false}};
    for (const auto& c : cases) {
        fs::remove_all(out);
        JobRun run = Start({{"copytype", c.copytype}, {"printW3", c.printW3}, {"W3PrintPath", "C:\\W3.PDF"}});
        EXPECT_EQ(run.Texts("result"), Texts{"finished"}) << c.copytype;
        EXPECT_EQ(Pdfs().size(), c.file ? 1u : 0u) << c.copytype;
        const Texts info = run.Texts("info");
        EXPECT_NE(std::find(info.begin(), info.end(), "Submit Job: TaxFormW3"), info.end());
        EXPECT_EQ(std::string(run.job.GetValue("W3OutputFile")), "C:\\W3.PDF");
        EXPECT_EQ(run.job.GetValueLong("W2Count"), 2);
        EXPECT_DOUBLE_EQ(run.job.GetValueDouble("Box1"), 70000);
        EXPECT_DOUBLE_EQ(run.job.GetValueDouble("Box2"), 6000);
        EXPECT_DOUBLE_EQ(run.job.GetValueDouble("Box12"), 1000);
        EXPECT_EQ(std::string(run.job.GetValue("StateCodeAndEIN")), "CA  CA-77");
        EXPECT_DOUBLE_EQ(run.job.GetValueDouble("Box16"), 50000);
        EXPECT_DOUBLE_EQ(run.job.GetValueDouble("Box17"), 2000);
        EXPECT_EQ(run.job.GetValueBool("941Payer"), 1);
        EXPECT_EQ(run.job.GetValueBool("943Payer"), 0);
        EXPECT_EQ(std::string(run.job.GetValue("Stock")), "W2-4UP");  // the job's own keys stay
        if (std::string(c.copytype) == "4") {
            EXPECT_NE(std::find(info.begin(), info.end(), "Printing Form W3 Only."), info.end());
            EXPECT_NE(std::find(info.begin(), info.end(), "Calculating Form W3 Information"), info.end());
            for (const std::string& line : info) EXPECT_EQ(line.find("Found "), std::string::npos) << line;
        }
    }
}

TEST_F(TaxFormW2Run, ACompanyWithoutEmployeesPrintsOneTotalsForm) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils are not installed";
    RunSql("DELETE FROM EInfo WHERE co = 'TST'");
    JobRun run = Start({{"copytype", "2"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Found 0 employees, but not all may have a W2!"), info.end());
    const std::vector<std::string> pages = Pages("TSTW2ER.PDF");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("Total Number of W2's 0"), std::string::npos);
}

TEST_F(TaxFormW2Run, AnAbortedDocumentFailsTheRunAndDeliversNothing) {
    setenv("VOSK_FAULT_POINT", "TaxFormW2.refusePage:2", 1);
    JobRun run = Start({});
    EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
    EXPECT_EQ(run.Texts("error").back(),
              "The W2 document was aborted: a page could not be started or ended. Nothing was delivered.");
    EXPECT_TRUE(Pdfs().empty());
}

TEST_F(TaxFormW2Run, OneEmployeesFailureIsNamedTheOthersAreComputedAndTheRunFails) {
    setenv("VOSK_FAULT_POINT", "TaxFormW2.failEmployee:W01", 1);
    JobRun run = Start({});
    EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
    const Texts warnings = run.Texts("warning");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].rfind("Employee W01 could not be printed: ", 0), 0u);
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Ann   Cole"), info.end());
    EXPECT_EQ(run.Texts("error"), Texts{"1 employee(s) could not be printed; nothing was delivered."});
    EXPECT_TRUE(Pdfs().empty());
}

TEST_F(TaxFormW2Run, APuertoRicoRunPrintsTwoCopiesAPageAndTheTotals) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils are not installed";
    AddEmployee("P01", "Rivera", "W2",
                {"T FITWPR 900 30000", "T SSPR 1860 30000", "T MEDPR 435 30000", "D GONE 25 0"});
    RunSql("INSERT INTO ETax (co, ID, tcode, filingStatus, startDate) VALUES ('TST', 'P01', 'PR', 'MS', '2020-01-01')");
    JobRun run = Start({{"copytype", "6"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    EXPECT_EQ(run.Texts("item"), Texts{"Printing W2 PR"});
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Found 1 employees, but not all may have a W2!"), info.end());
    // A deduction the company no longer has is named and counted as added; the form image is
    // not there: the form's face is drawn, said once.
    EXPECT_EQ(run.Texts("warning"),
              Texts{"Company Test Bakery, Employee ID P01 has a YTD record of a deduction GONE that the "
                    "company's deduction codes could not give; it is counted as added."});
    const std::vector<std::string> noted = PictureNotes(info);
    ASSERT_EQ(noted.size(), 1u) << ::testing::PrintToString(info);
    EXPECT_EQ(fs::path(noted[0]).filename(), "5PRW2O1.png");
    const std::vector<std::string> pages = Pages("TSTW2PR.PDF");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(Count(pages[0], "30000.00"), 2 * 4);  // boxes 7, 11, 17 and 19 of each copy
    EXPECT_EQ(Count(pages[0], "900.00"), 2);  // box 13
    EXPECT_EQ(Count(pages[0], "TST P01"), 2);
    EXPECT_EQ(Count(pages[1], "COMPANY TOTALS"), 2);
    EXPECT_EQ(Count(pages[1], "Total W2's printed = 1"), 2);
    EXPECT_EQ(Count(pages[0], "7. Sueldos - Wages"), 2) << "the face of each copy";
}

}  // namespace
