// The W-2 print run through the registered server against the home's database and the outside
// components: a small company with three employees' tax-form records of 2024, its tax codes with
// their W-2 copy groups, a consolidated group of three companies, employees paid by the payroll
// and their records written by the W-2 calculation, and the run's PDFs read back.
#include <cstdio>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/home.h"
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

const char* const kWorld = R"SQL(
UPDATE Company SET name = 'Test Bakery', federalId = '99-9999999', address1 = '1 Main St', city = 'Trenton', state = 'NJ', zip = '08608' WHERE co = '@CO@'
DELETE FROM EInfo WHERE co = '@CO@'
)SQL";

const char* const kSystem = R"SQL(
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd, properties) VALUES ('YE2024', 'Year end 2024', '2024-12-31', 'W2PRConfirmation=C-1')
INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('LASER', 'Office laser', 'pdf')
INSERT INTO SW2GroupCode (tcode, w2TaxType, w2GroupCode) VALUES ('NJSIT', 'SITW', 'NJSIT')
INSERT INTO SW2GroupCode (tcode, w2TaxType, w2GroupCode) VALUES ('NJSITX', 'SITW', 'NJSITX')
INSERT INTO SW2GroupCode (tcode, w2TaxType, localGroup1) VALUES ('PA-PHI1N', 'LOCAL', 'PA-PHI1N')
INSERT INTO SW2GroupCode (tcode, w2TaxType, localGroup2) VALUES ('PA-PHI1', 'LOCAL', 'PA-PHI1')
)SQL";

std::string Replace(std::string text, const std::string& co) {
    for (std::size_t at; (at = text.find("@CO@")) != std::string::npos;) text.replace(at, 4, co);
    return text;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

// An employee and his Original W-2 record of 2024 with `wages` in box 1, New Jersey's wages and
// tax, and the locality `local` when one is given.
void AddEmployee(const std::string& co, const std::string& id, const std::string& last,
                 const std::string& ssn, double wages, const std::string& local = "",
                 const std::string& process = "YE2024") {
    RunSql(
        "INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
        "address1, city, state, zip) VALUES ('" +
        co + "', '" + id + "', 'Ann', '" + last + "', '" + ssn +
        "', '2020-01-01', 'A', 'M', 'FT', '4 Oak St', 'Camden', 'NJ', '08101')");
    const std::string amount = std::to_string(wages);
    const std::string federal = Block({{"FedWages", amount.c_str()},
                                       {"FedWithheld", "500.00"},
                                       {"SSWages", amount.c_str()},
                                       {"Box12D", "1200.00"}});
    const std::string state =
        Block({{"State1", "NJ"}, {"NJWages", amount.c_str()}, {"NJWithheld", "300.00"}, {"NJEIN", "NJ-1"}});
    std::string localBlock;
    if (!local.empty())
        localBlock = Block({{"Local1", local.c_str()},
                            {"Local1Description", "Philadelphia"},
                            {(local + "Wages").c_str(), amount.c_str()},
                            {(local + "Withheld").c_str(), "40.00"}});
    const std::string company = Block({{"co_ein", "12-3456789"},
                                       {"co_name", "Test Bakery"},
                                       {"co_address1", "1 Main St"},
                                       {"co_city", "Trenton"},
                                       {"co_state", "NJ"},
                                       {"co_zip", "08608"}});
    const std::string employee = Block({{"ssn", ssn.c_str()},
                                        {"firstname", "Ann"},
                                        {"lastname", last.c_str()},
                                        {"address1", "4 Oak St"},
                                        {"city", "Camden"},
                                        {"state", "NJ"},
                                        {"zip", "08101"}});
    RunSql(
        "INSERT INTO CTaxForm (taxFormId, co, id, taxForm, periodEnd, taxFormProcessId, runType, "
        "federalData, "
        "stateData, localData, box14Data, companyData, employeeData) VALUES ('TF-" +
        co + "-" + id + "', '" + co + "', '" + id + "', 'W2', '2024-12-31', '" + process + "', 'Original', " +
        Quote(federal) + ", " + Quote(state) + ", " + Quote(localBlock) + ", '', " + Quote(company) + ", " +
        Quote(employee) + ")");
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The words pdftotext reads from a PDF, each followed by a blank.
std::string PdfText(const fs::path& pdf) {
    std::string text;
    for (const PdfWord& w : PdfWords(pdf.string())) {
        std::string word = w.text;
        for (std::size_t at; (at = word.find("&apos;")) != std::string::npos;) word.replace(at, 6, "'");
        text += word + " ";
    }
    return text;
}

// The share of the dark pixels (below half grey) in a rectangle of the picture, in thousandths of
// an inch.
double InkShare(const GreyPicture& picture, double left, double top, double right, double bottom) {
    int dark = 0, all = 0;
    for (int y = static_cast<int>(top * picture.dpi / 1000); y < static_cast<int>(bottom * picture.dpi / 1000); ++y)
        for (int x = static_cast<int>(left * picture.dpi / 1000); x < static_cast<int>(right * picture.dpi / 1000); ++x) {
            ++all;
            dark += picture.At(x, y) < 128;
        }
    return all ? static_cast<double>(dark) / all : 0;
}

std::vector<fs::path> Files(const fs::path& folder, const std::string& ending) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class PrintW2Run : public PrintStepTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrintStepTest::SetUp());
        vosk::fixtures::AddSmallCompany("TST");
        RunSql(Replace(kWorld, "TST"));
        RunSql(kSystem);
        AddEmployee("TST", "E1", "Baker", "111-22-3333", 50000);
        AddEmployee("TST", "E2", "Cole", "222-33-4444", 40000, "PA-PHI1");
        AddEmployee("TST", "E3", "Dunn", "333-44-5555", 30000, "PA-PHI1N");
        StartSystem("w2s");
    }
    // A run of the job's keys (a PDF of employee copies into `out` unless they say otherwise).
    StepRun Run(const JobKeys& keys, const char* co = "TST") { return RunPrintW2(out.string(), keys, co); }
    static std::string Printed(const char* id, const char* co = "TST") {
        return QueryText(
            std::string("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm "
                        "WHERE co = '") +
            co + "' AND id = '" + id + "'");
    }
    static std::string ProcessValue(const char* key) {
        CPropertiesBlock props(
            QueryText("SELECT properties FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'").c_str(), 10,
            0, 1);
        return static_cast<const char*>(props.GetValue(key));
    }
    static std::string PrintTime() {
        return QueryText(
            "SELECT CASE WHEN printTime IS NULL THEN 'no' ELSE 'yes' END FROM STaxFormProcess "
            "WHERE taxFormProcessId = 'YE2024'");
    }
};

TEST_F(PrintW2Run, AJobThatCannotPrintSaysWhyEndsOnceAndWritesNothing) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        const char* co;
        const char* error;
    };
    const Case cases[] = {
        {{{"taxFormProcessId", ""}}, "TST", "No taxFormProcessId found."},
        {{{"YearEndDate", "notadate"}}, "TST", "The job's YearEndDate \"notadate\" is not a date. Nothing was printed."},
        {{{"YearEndDate", ""}}, "TST", "The job's YearEndDate \"\" is not a date. Nothing was printed."},
        {{{"Stock", ""}}, "TST", "W2 Stock Not Specified!"},
        {{{"Stock", "NOSUCH"}}, "TST", "W2 Stock NOSUCH Not Found!"},
        {{}, "ZZZ", "Company not specified or not found"},
        {{{"PDF", "0"}, {"Printer", "NOSUCH"}}, "TST", "Can't open printer"},
        {{{"Sort", "lastname; DELETE FROM EInfo"}}, "TST", nullptr},
        {{{"filterString", "1=1; DELETE FROM EInfo"}}, "TST", nullptr},
    };
    for (const Case& c : cases) {
        StepRun run = Run(c.keys, c.co);
        EXPECT_EQ(run.hr, S_OK);
        ASSERT_FALSE(run.Texts("error").empty());
        if (c.error) {
            EXPECT_EQ(run.Texts("error")[0], c.error);
        }
        EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
        EXPECT_TRUE(Files(out, ".PDF").empty());
        EXPECT_EQ(Printed("E1"), "no");
        EXPECT_EQ(PrintTime(), "no");
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST'"), "3");
}

// The employer's copies on the blank four-up stock, which has its edge marks on and no mailing
// block: no mark lands on the first row of forms, whose box a and box b stay readable; the
// employee's copies of the same stock, whose totals' page ends as the employer's does, show none
// either. Page 1 of the employer's copies is kept as results/w2-employer-page-1.png.
TEST_F(PrintW2Run, TheEdgeMarksOfAStockWithoutAMailingBlockNeverCoverTheForms) {
    for (const char* copy : {"2", "1"}) {
        SCOPED_TRACE(copy);
        for (const fs::path& f : Files(out, ".PDF")) fs::remove(f);
        RunSql("UPDATE CTaxForm SET printedDate = NULL");
        StepRun run = Run({{"copytype", copy}});
        ASSERT_EQ(run.Texts("result"), Texts{"finished"});
        const std::vector<fs::path> pdfs = Files(out, ".PDF");
        ASSERT_EQ(pdfs.size(), 1u);
        const std::vector<PdfWord> words = PdfWords(pdfs[0].string());
        const int pages = std::max_element(words.begin(), words.end(), [](auto& a, auto& b) { return a.page < b.page; })->page;
        for (int page = 1; page <= pages; ++page) {
            const GreyPicture picture = RenderGrey(pdfs[0].string(), page, 100);
            // Where a mark would stand, x 0 to 535 and 7250 to 7785, y 350 to 850: over box a and
            // box b of the first form and beside the second, no more ink than the face's rules and
            // texts (a mark is a solid black block).
            for (double left : {0.0, 7250.0})
                EXPECT_LT(InkShare(picture, left, 350, left + 535, 850), 0.25) << "page " << page << " at " << left;
        }
        if (std::string(copy) == "2") {
            // Box a's number on the first form stands clear: ink under its letters, white around them.
            const auto ssn = std::find_if(words.begin(), words.end(), [](const PdfWord& w) {
                return w.page == 1 && w.text == "111-22-3333";
            });
            ASSERT_NE(ssn, words.end());
            const GreyPicture picture = RenderGrey(pdfs[0].string(), 1, 100);
            const double left = ssn->xMin / 0.072, top = ssn->yMin / 0.072, right = ssn->xMax / 0.072,
                         bottom = ssn->yMax / 0.072;
            EXPECT_LT(picture.DarkestIn(left, top, right, bottom), 128);
            EXPECT_EQ(picture.DarkestIn(left - 60, top - 40, left - 5, bottom + 20), 255) << "left of box a's number";
            const std::string png = ResultsFolder() + "w2-employer-page";
            RunProgram(Which("pdftoppm"), {"-f", "1", "-l", "1", "-r", "100", "-png", pdfs[0].string(), png},
                       png + ".txt");
        }
    }
}

TEST_F(PrintW2Run, EmployeeCopiesGoToAPdfNamedByTheCompanyYearAndTime) {
    AddEmployee("TST", "P1", "Ortiz", "777-88-9999", 20000);
    RunSql("UPDATE CTaxForm SET federalData = 'HasPuertoRico=1' WHERE id = 'P1'");
    StepRun run = Run({});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const fs::path pdf = out / "TSTW224EE_20250115093000.PDF";
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(QpdfCheck(pdf.string()).status, 0);
    const std::string text = PdfText(pdf);
    for (const char* word : {"Baker", "Cole", "Dunn", "111-22-3333", "50000.00", "TOTALS"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
    // Each employee's form is stamped, and the process marked printed; a Puerto Rico form, which
    // employee copies pass over, is not.
    for (const char* id : {"E1", "E2", "E3"}) EXPECT_EQ(Printed(id), "yes") << id;
    EXPECT_EQ(Printed("P1"), "no");
    EXPECT_EQ(PrintTime(), "yes");
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Found 4 employees, but not all may have a W2!"),
              info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "W2s output to PDF file " + pdf.string()), info.end());

    // A ".pdf" file name is the document's name as it stands.
    const fs::path named = out / "Mine.pdf";
    run = Run({{"PDFPath", named.string().c_str()}, {"copytype", "2"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    EXPECT_TRUE(fs::exists(named));
}

// An employee with a negative box 1 is refused: his form is not printed, his amounts are a line of
// the error report, and neither the totals form's count nor its state line counts him. The job's
// PDFPath names the PDF: the report goes beside it. A report that cannot be written is a warning
// that says why, and the forms are delivered; a PDF that cannot be written says why.
TEST_F(PrintW2Run, ARefusedFormIsReportedBesideThePdfAndLeftOutOfTheTotals) {
    AddEmployee("TST", "E4", "Neal", "444-55-6666", -500);
    const fs::path pdf = out / "w2.pdf";
    StepRun run = Run({{"PDFPath", pdf.string().c_str()}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const Texts warnings = run.Texts("warning");
    // Boxes 1 and 3, his wages and social security wages.
    EXPECT_EQ(Count(warnings, "Company: Test Bakery, Employee ID: E4 has a negative amount in box(es):  1, 3 skipping "
                              "employee!"),
              1)
        << ::testing::PrintToString(warnings);
    // No box this year's form lacks is looked up.
    for (const std::string& w : warnings) EXPECT_EQ(w.find("Encountered an error getting box"), std::string::npos) << w;
    ASSERT_TRUE(fs::is_regular_file(pdf));
    const fs::path report = out / "TST-2024-W2Errors-EE.htm";
    ASSERT_TRUE(fs::is_regular_file(report));
    EXPECT_NE(Read(report).find("-500.000000"), std::string::npos);
    EXPECT_EQ(Count(run.Texts("info"), "Error File: " + report.string()), 1);
    for (const char* id : {"E1", "E2", "E3"}) EXPECT_EQ(Printed(id), "yes") << id;
    EXPECT_EQ(Printed("E4"), "no");
    // The totals: the three forms printed, their New Jersey line 50,000 + 40,000 + 30,000.
    const std::string text = PdfText(pdf);
    EXPECT_EQ(text.find("444-55-6666"), std::string::npos);
    EXPECT_NE(text.find("Total Number of W2's 3"), std::string::npos) << text;
    EXPECT_NE(text.find("NJ W2 count = 3"), std::string::npos) << text;
    EXPECT_NE(text.find("120000.00"), std::string::npos) << text;
    EXPECT_EQ(text.find("119500.00"), std::string::npos) << text;

    // Run again with the report's name taken by a folder: the warning names what failed, and the
    // forms are delivered all the same.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    fs::remove(report);
    fs::create_directories(report / "in-the-way");
    run = Run({{"PDFPath", pdf.string().c_str()}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const Texts again = run.Texts("warning");
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [&](const std::string& w) {
        return w.rfind("Error creating Errors Log File: ", 0) == 0 && w.find(report.string()) != std::string::npos;
    })) << ::testing::PrintToString(again);
    EXPECT_EQ(Printed("E1"), "yes");

    // A PDF whose folder cannot be made: the error says so, and nothing is marked.
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    const fs::path blocked = out / "w2.pdf" / "inside.pdf";
    run = Run({{"PDFPath", blocked.string().c_str()}});
    EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
    EXPECT_EQ(run.Texts("error"), Texts{"Unable to create the output file in the path specified: the folder of " +
                                        blocked.string() + " cannot be made"});
    EXPECT_EQ(Printed("E1"), "no");
}

// The records are read a block of employees at a time: past the first block every employee still
// prints his own form once, in the sort's order, and a record of another process stays out.
TEST_F(PrintW2Run, EveryEmployeeOfAManyBlockRunPrintsHisOwnFormOnce) {
    const int n = 210;
    for (int i = 0; i < n; ++i) {
        char id[8], last[8], ssn[16];
        std::snprintf(id, sizeof id, "B%03d", i);
        // Inserted in the opposite order to the sort's, so the table's order is not the run's.
        std::snprintf(last, sizeof last, "L%03d", n - 1 - i);
        std::snprintf(ssn, sizeof ssn, "600-00-%04d", i);
        AddEmployee("TST", id, last, ssn, 1000 + i);
    }
    RunSql("UPDATE CTaxForm SET taxFormProcessId = 'YE2023' WHERE id = 'B100'");
    const fs::path pdf = out / "w2.pdf";
    StepRun run = Run({{"PDFPath", pdf.string().c_str()}});
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Total Number of W2's 212"), std::string::npos);
    auto count = [&](const std::string& word) {
        std::size_t k = 0;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++k;
        return k;
    };
    const std::size_t copies = count("111-22-3333");
    ASSERT_GT(copies, 0u);
    for (int i = 0; i < n; ++i) {
        char ssn[16], id[8];
        std::snprintf(ssn, sizeof ssn, "600-00-%04d", i);
        std::snprintf(id, sizeof id, "B%03d", i);
        EXPECT_EQ(count(ssn), i == 100 ? 0u : copies) << ssn;
        EXPECT_EQ(Printed(id), i == 100 ? "no" : "yes") << id;
    }
    // Sorted by last name: B209 (L000) comes before B000 (L209).
    EXPECT_LT(text.find("600-00-0209"), text.find("600-00-0000"));
}

// A last name with accented capitals prints its marks: in the picture of the form, the band
// between the top of the name's box and the capitals' height is inked over the accented name and
// white over plain capitals.
TEST_F(PrintW2Run, AnAccentedCapitalPrintsItsAccent) {
    AddEmployee("TST", "E4", "\xd1\xda\xd1" "EZ", "444-55-6666", 20000);  // Windows-1252
    RunSql("UPDATE CTaxForm SET printedDate = NULL");
    StepRun run = Run({{"copytype", "2"}});
    ASSERT_EQ(run.Texts("result"), Texts{"finished"});
    const std::vector<fs::path> pdfs = Files(out, ".PDF");
    ASSERT_EQ(pdfs.size(), 1u);
    const std::vector<PdfWord> words = PdfWords(pdfs[0].string());
    auto first = [&](const std::string& text) {
        return std::find_if(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == text; });
    };
    const auto accented = first("\u00d1\u00da\u00d1EZ"), plain = first("TST");  // box d's company code
    ASSERT_NE(accented, words.end());
    ASSERT_NE(plain, words.end());
    // pdftotext puts a Courier word's top 6.29 points above its baseline, and the capitals reach
    // 5.62: the band from 1.5 points above that top to 0.4 below it holds only the marks.
    for (const auto& [word, inked] : {std::pair{accented, true}, std::pair{plain, false}}) {
        const GreyPicture picture = RenderGrey(pdfs[0].string(), word->page, 600);
        const unsigned char darkest =
            picture.DarkestIn(word->xMin / 0.072, (word->yMin - 1.5) / 0.072, word->xMax / 0.072, (word->yMin + 0.4) / 0.072);
        if (inked)
            EXPECT_LT(darkest, 128) << word->text << ": the accents show";
        else
            EXPECT_EQ(darkest, 255) << word->text << ": nothing above plain capitals";
    }
}

TEST_F(PrintW2Run, APrinterRunPrintsToItsFileOrQueuesAPrintJob) {
    const fs::path file = out / "to-printer.pdf";
    StepRun run = Run({{"PDF", "0"}, {"Printer", "LASER"}, {"filename", file.string().c_str()}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(QpdfCheck(file.string()).status, 0);

    run = Run({{"PDF", "0"}, {"Printer", "LASER"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    CPropertiesBlock job(QueryText("SELECT properties FROM SJob WHERE jobClass = 'FileHandler'").c_str(), 10,
                         0, 1);
    EXPECT_EQ(std::string(job.GetValue("Command")), "Print");
    EXPECT_EQ(std::string(job.GetValue("Output")), "LASER");
    EXPECT_EQ(std::string(job.GetValue("Delete")), "1");
    EXPECT_TRUE(fs::exists(static_cast<const char*>(job.GetValue("Input"))));
    EXPECT_EQ(PrintTime(), "yes");
}

TEST_F(PrintW2Run, TheCompanysW2AddressAndSettingsChooseTheSortAndTheFilter) {
    RunSql(R"SQL(
INSERT INTO CAddress (co, addressType, startDate, name, address1, city, state, zip, sortOverride, sortOrder) VALUES ('TST', 'W2', '2020-01-01', 'Pay Office', '9 Pay St', 'Trenton', 'NJ', '08608', 1, 'zip, id')
INSERT INTO CAddress (co, addressType, startDate, name, city, state, zip) VALUES ('TST', 'YearEnd', '2020-01-01', 'Year End Office', 'Trenton', 'NJ', '08608')
)SQL");
    StepRun run = Run({});
    Texts info = run.Texts("info");
    auto has = [&](const std::string& line) {
        return std::find(info.begin(), info.end(), line) != info.end();
    };
    EXPECT_EQ(
        std::count(info.begin(), info.end(), "Found override W2 Address.  Will use for Company information."),
        2);
    EXPECT_TRUE(has("Overriding Sort Order from Company Address Record."));
    EXPECT_TRUE(has("SortOrder: zip, id"));
    // The job may keep its own sort.
    run = Run({{"SortOverrideOption", "1"}, {"Sort", "lastname DESC"}});
    info = run.Texts("info");
    EXPECT_TRUE(has("SortOrder: lastname DESC"));

    // A settings address that names no address falls through to the company's W-2 address; the
    // settings' sort and filter replace the job's.
    RunSql(
        "INSERT INTO CTaxFormSettings (co, formCode, addressId1, employeeCopySort, employeeFilter) VALUES "
        "('TST', "
        "'W2', 'NOSUCH', 'id DESC', 'lastname <> ''Cole''')");
    run = Run({});
    info = run.Texts("info");
    EXPECT_TRUE(has("Applying Employee Copy Sort from CompanyTaxFormSettings."));
    EXPECT_TRUE(has("SortOrder: id DESC"));
    EXPECT_TRUE(has("Found 2 employees, but not all may have a W2!"));
    EXPECT_EQ(
        std::count(info.begin(), info.end(), "Found override W2 Address.  Will use for Company information."),
        2);
}

TEST_F(PrintW2Run, ACompanyBatchPrintsItsSetsAndMarksTheProcess) {
    RunSql(R"SQL(
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'NJSIT', '2020-01-01', 'New Jersey income tax', 70)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'NJSITX', '2020-01-01', 'New Jersey extra', 71)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'PA-PHI1N', '2020-01-01', 'Philadelphia, non-resident', 80)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'PA-PHI1', '2020-01-01', 'Philadelphia', 81)
)SQL");
    StepRun run = Run({{"printCompanyBatch", "1"},
                       {"printCompanyBatchEE", "1"},
                       {"printCompanyBatchER", "1"},
                       {"printCompanyBatchCorr", "1"},
                       {"printCompanyBatchState", "1"},
                       {"printCompanyBatchLocal", "1"},
                       {"printCompanyBatchTotals", "1"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    Texts sets;
    for (const std::string& line : run.Texts("info"))
        if (line.rfind("Processing ", 0) == 0) sets.push_back(line);
    const Texts want = {"Processing Company Batch",
                        "Processing Employee Copies",
                        "Processing Corrected Employee Copies",
                        "Processing Employer Copies",
                        "Processing Corrected Employer Copies",
                        "Processing State Copies [NJ]",
                        "Processing Corrected State Copies [NJ]",
                        "Processing Local Copies [PA-PHI1N]",
                        "Processing Corrected Local Copies [PA-PHI1N]",
                        "Processing Local Copies [PA-PHI1]",
                        "Processing Corrected Local Copies [PA-PHI1]"};
    EXPECT_EQ(sets, want);
    EXPECT_EQ(ProcessValue("StateCopy"), "NJ,");
    EXPECT_EQ(ProcessValue("LocalCopy"), "PA-PHI1N,PA-PHI1,");
    EXPECT_EQ(ProcessValue("EECopy"), "X");
    EXPECT_EQ(ProcessValue("ERCopy"), "X");
    EXPECT_EQ(ProcessValue("RedCopy"), "");
    EXPECT_EQ(ProcessValue("W2PRConfirmation"), "C-1");
    EXPECT_TRUE(fs::exists(out / "TSTW224BATCH_20250115093000.PDF"));
}

TEST_F(PrintW2Run, APortalRunCopiesThePdfAndWritesItsDescriptor) {
    StepRun run = Run({{"DocumentsPortal", "1"}});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const fs::path portal = fs::path(vosk::RuntimeHome()) / "output" / "portal";
    EXPECT_TRUE(fs::exists(portal / "TSTW224EE_20250115093000.PDF"));
    const std::vector<fs::path> descriptors = Files(portal, ".xml");
    ASSERT_EQ(descriptors.size(), 1u);
    const std::string golden = std::string(VOSK_W2RUN_GOLDEN_DIR) + "/descriptor_batchless.xml";
    if (std::getenv("VOSK_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << Read(descriptors[0]);
    EXPECT_EQ(Read(descriptors[0]), Read(golden));
}

TEST_F(PrintW2Run, AConsolidatedGroupPrintsEachEmployeeOnceWithOneSeriesOfTotals) {
    for (const char* co : {"GA", "GB", "GC"})
        RunSql(
            std::string(
                "INSERT INTO Company (co, name, parentCo, federalId, address1, city, state, zip) VALUES ('") +
            co + "', 'Group " + co + "', 'GA', '98-0000000', '2 Group Rd', 'Newark', 'NJ', '07102')");
    AddEmployee("GA", "A1", "Avery", "444-55-6666", 1000);
    AddEmployee("GB", "B1", "Bloom", "555-66-7777", 2000, "", "YE2024B");
    // The same person, paid by two companies of the group.
    AddEmployee("GC", "C1", "Avery", "444-55-6666", 3000, "", "YE2024C");
    AddEmployee("GC", "C2", "Crane", "666-77-8888", 4000, "", "YE2024C");
    RunSql("INSERT INTO STaxFormProcess (taxFormProcessId, periodEnd) VALUES ('YE2024B', '2024-12-31')");
    RunSql("INSERT INTO STaxFormProcess (taxFormProcessId, periodEnd) VALUES ('YE2024C', '2024-12-31')");
    // Each is printed by a company that paid him last: Avery by both GA and GC on the same day.
    for (const char* paid : {"'GA', 'A1'", "'GB', 'B1'", "'GC', 'C1'", "'GC', 'C2'"})
        RunSql(std::string("INSERT INTO EPayHist (co, id, checkDate) VALUES (") + paid + ", '2024-12-20')");
    StepRun run = Run({{"PrintConsolidatedCompany", "1"}}, "GA");
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    Texts companies;
    for (const std::string& line : run.Texts("info"))
        if (line.rfind("Printing Company: ", 0) == 0) companies.push_back(line);
    EXPECT_EQ(companies, (Texts{"Printing Company: GA", "Printing Company: GB", "Printing Company: GC"}));
    const Texts info = run.Texts("info");
    EXPECT_EQ(std::count(info.begin(), info.end(), "Printing Totals Page."), 1);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Skipping Employee Ann   Avery -- already printed."), 1);
    EXPECT_EQ(Printed("A1", "GA"), "yes");
    EXPECT_EQ(Printed("C1", "GC"), "no");
    EXPECT_EQ(Printed("C2", "GC"), "yes");
    const std::string text = PdfText(out / "GAW224EE_20250115093000.PDF");
    // The group's totals: boxes 1 of A1, B1 and C2.
    EXPECT_NE(text.find("Total Number of W2's 3"), std::string::npos);
    EXPECT_NE(text.find("7000.00"), std::string::npos);
    EXPECT_EQ(text.find("3000.00"), std::string::npos);

    // A member of the group is not printed on its own.
    run = Run({{"PrintConsolidatedCompany", "1"}}, "GB");
    EXPECT_EQ(run.Texts("info").back(), "Skipping company as it is not a parent company.");
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
}

TEST_F(PrintW2Run, ADocumentThatFailsPartWayLeavesNoFileNoStampAndNoMark) {
    // Two employees a sheet of employee copies would need more pages than the device allows:
    // the second employee's sheet is refused.
    setenv("VOSK_FAULT_POINT", "PrintW2.refusePage:3", 1);
    StepRun run = Run({});
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_FALSE(run.Texts("error").empty());
    EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
    EXPECT_TRUE(Files(out, ".PDF").empty());
    for (const char* id : {"E1", "E2", "E3"}) EXPECT_EQ(Printed(id), "no") << id;
    EXPECT_EQ(PrintTime(), "no");

    // The marks themselves failing take the delivered document back.
    setenv("VOSK_FAULT_POINT", "PrintW2.marks", 1);
    run = Run({});
    EXPECT_EQ(run.Texts("result"), Texts{"failed (-1)"});
    EXPECT_TRUE(Files(out, ".PDF").empty());
    EXPECT_EQ(Printed("E1"), "no");
    EXPECT_EQ(PrintTime(), "no");
}

TEST_F(PrintW2Run, ASingleEmployeeRunMakesOneDocumentEachAndEndsOnce) {
    StepRun run = Run({{"PrintSingleEmployeeOnly", "1"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const std::vector<fs::path> pdfs = Files(out, ".PDF");
    std::vector<std::string> names;
    for (const fs::path& p : pdfs) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"TSTW224EE_Single_E1.PDF", "TSTW224EE_Single_E2.PDF",
                                               "TSTW224EE_Single_E3.PDF"}));
    EXPECT_NE(PdfText(out / "TSTW224EE_Single_E2.PDF").find("Cole"), std::string::npos);
    EXPECT_EQ(PdfText(out / "TSTW224EE_Single_E2.PDF").find("Dunn"), std::string::npos);
}

// The small company's employees paid by the payroll here (their entries of the week of 8 January
// 2024 calculated and committed by the calculation step), and their W-2 records of 2024 written
// by the W-2 calculation.
class PrintW2OfPaidEmployees : public PrintStepTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrintStepTest::SetUp());
        vosk::fixtures::AddSmallCompany("TST");
        RunSql("INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', "
               "'Year end 2024', '2024-12-31')\n"
               "UPDATE CCalendarDetail SET status = 'Closed' WHERE calendarId = 'TST-2024-02' AND batch = 'A'\n"
               "UPDATE Company SET federalId = '99-9999999', address1 = '1 Main St', city = 'Sacramento', state = "
               "'CA', zip = '95814' WHERE co = 'TST'\n"
               "UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'\n"
               "UPDATE CTax SET taxId = '12-3456789' WHERE co = 'TST' AND tcode = 'FIT'");
        StartSystem("w2paid");
    }
    // Hires `id` (weekly, California, federal income tax withheld as single) with an entry of
    // 800.00 of regular pay in the week's closed batch; `n` numbers the entry.
    static void Hire(const std::string& id, const std::string& last, const std::string& ssn, int n) {
        const std::string trans = "E0000000-0000-4000-8000-00000000000" + std::to_string(n);
        RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
               "address1, city, state, zip) VALUES ('TST', '" + id + "', 'Ann', '" + last + "', '" + ssn +
               "', '2021-03-15', 'A', 'W', 'FT', '4 Oak St', 'Davis', 'CA', '95616')\n"
               "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate, priority) VALUES ('TST', '" + id +
               "', 'FIT', 'S', '2020-01-01', '2100-12-31', 1)\n"
               "INSERT INTO EPayEntry (co, ID, checkDate, calcOrder, calendarId, batch, calcFlag, TRANS) VALUES "
               "('TST', '" + id + "', '2024-01-19', 0, 'TST-2024-02', 'A', 'U', '" + trans + "')\n"
               "INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('" + trans +
               "', 'TST', 1, 'E', 'REG', 40, 800)");
    }
    StepRun Step(const char* progId, const JobKeys& keys) { return RunPrintStep(progId, {}, keys, "TST"); }
};

// A W-2 record is the employee's however its ID differs from his in letter case or trailing
// blanks, as the database compares IDs: the records a block of employees reads are matched to
// the employees so, and each prints his form once. The calculation writes the record's ID from the
// employee's own, so the two IDs are made to differ by SQL here (as a record brought in from
// elsewhere, or written before an ID was retyped, stands).
TEST_F(PrintW2OfPaidEmployees, ARecordWhoseIdDiffersInLetterCaseOrTrailingBlanksPrintsOnce) {
    const struct {
        const char* id;
        const char* last;
        const char* ssn;
        const char* recordId;  // the ID the record is given
    } employees[] = {{"Ab1", "Baker", "111-22-3333", "AB1"},
                     {"Cd2", "Cole", "222-33-4444", "Cd2  "},
                     {"Ef3", "Dunn", "333-44-5555", "ef3 "},
                     {"Gh4", "Ernst", "444-55-6666", "Gh4"}};
    int n = 0;
    for (const auto& e : employees) Hire(e.id, e.last, e.ssn, ++n);
    StepRun pay = Step("VoskProcPayroll.PaycheckCalc", {{"CalendarId", "TST-2024-02"}, {"emps", "Ab1,Cd2,Ef3,Gh4"}});
    ASSERT_EQ(pay.Texts("error"), Texts{});
    StepRun calc = Step("VoskProcPayroll.CalcW2", {{"taxFormProcessId", "YE2024"}});
    ASSERT_EQ(calc.Texts("error"), Texts{});
    for (const auto& e : employees) {
        // (the calculation's record of the check paid: box 1 the week's 800.00)
        ASSERT_NE(QueryText(std::string("SELECT federalData FROM CTaxForm WHERE co = 'TST' AND id = '") + e.id + "'")
                      .find("FedWages=800.00"),
                  std::string::npos)
            << e.id;
        RunSql(std::string("UPDATE CTaxForm SET id = '") + e.recordId + "' WHERE co = 'TST' AND id = '" + e.id + "'");
        ASSERT_EQ(QueryText(std::string("SELECT '[' + id + ']' FROM CTaxForm WHERE co = 'TST' AND id = '") + e.id + "'"),
                  std::string("[") + e.recordId + "]");
    }

    const fs::path pdf = out / "w2.pdf";
    StepRun run = RunPrintW2(pdf.string(), {}, "TST");
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.Texts("result"), Texts{"finished"});
    const std::string text = PdfText(pdf);
    auto count = [&](const std::string& word) {
        std::size_t k = 0;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++k;
        return k;
    };
    // Every employee's form as many times as the untouched one's: his copies, once.
    const std::size_t copies = count("444-55-6666");
    ASSERT_GT(copies, 0u);
    for (const auto& e : employees) {
        EXPECT_EQ(count(e.ssn), copies) << e.id;
        EXPECT_EQ(QueryText(std::string("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm "
                                        "WHERE co = 'TST' AND id = '") + e.id + "'"),
                  "yes")
            << e.id;
    }
    EXPECT_NE(text.find("Total Number of W2's 4"), std::string::npos) << text;
}

}  // namespace
