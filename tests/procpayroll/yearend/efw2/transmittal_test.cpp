// The wage-file step's Form 6559 report: the PCL print file and the PDF beside the wage files,
// the block's W-2 count and totals in the PDF as the RT record has them, the site's overlays in
// the print file, the "FileHandler" job queued for the job's printer (and what that job does with
// no printer configured), and each failure: an error, no print job, the wage files left whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/jobs/runner.h"
#include "platform/print/Canvas.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/forms/pcl_reader.h"
#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/world.h"
#include "tests/procpayroll/yearend/efw2/mmref_world.h"

using namespace vosk::test;
using namespace vosk::test::efw2;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

const char* const kWorld = R"SQL(
UPDATE Company SET federalId = '98-7654321', name = 'Acme Widgets', address1 = '100 Main St', city = 'Springfield',
  state = 'IL', zip = '62702', employerKind = 'N' WHERE co = 'TST'
INSERT INTO SPreparer (preparerCode, ein, name, address, city, state, zip, contactName, phone)
  VALUES ('P1', '12-3456789', 'Payroll Services Inc', '200 Commerce Way', 'Springfield', 'IL', '62701', 'Jane Doe',
          '(217) 555-0100')
)SQL";

class TransmittalReport : public MMRefWorld {
protected:
    // One employee of the year's pay: the report's row A counts one W-2 with its totals.
    void SetUp() override {
        SetUpWorld(kWorld);
        AddEmployee("99", "Bea", "Base", "223-45-6799", {"T SS 1240 20000", "T MED 290 20000"});
    }
    StepRun Run(const std::string& printer = "LASER") {
        return RunStep("VoskProcPayroll.MMRef", system, "TST",
                       "MMRefFileLocation=" + prefix +
                           "&MMRefMaxSize=100000&MMRefYearEnd=12/31/2024&MMRefPreparer=P1&MMRefCompanies=|TST|"
                           "&MMRefPrinter=" + printer);
    }
    std::string PrintJobs() const {
        return QueryText("SELECT COUNT(*) FROM SJob WHERE jobClass = 'FileHandler'");
    }
};

TEST_F(TransmittalReport, ARunWritesTheReportBesideTheWageFileAndQueuesItsPrint) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.code, 0);
    const std::string pcl = prefix + "W2REPORT.6559.pcl", pdf = prefix + "W2REPORT.6559.pdf";
    Texts info = run.Texts("info");
    ASSERT_GE(info.size(), 3u);
    EXPECT_EQ(info[info.size() - 3], "The Form 6559 overlays are not in " + home.path() +
                                         "/TaxForms/ (F6559.PCL, F6559A.PCL): the report prints on the form drawn on blank paper");
    EXPECT_EQ(info[info.size() - 2],
              "Form 6559 report " + pdf + " written; " + pcl + " queued for printer LASER");
    EXPECT_EQ(info.back(), "Output file " + prefix + "W2REPORT.1 created.");

    // The print job: the PCL file on the job's printer, deleted once printed.
    ASSERT_EQ(PrintJobs(), "1");
    CPropertiesBlock props(QueryText("SELECT properties FROM SJob WHERE jobClass = 'FileHandler'").c_str(), 10, 0, 1);
    EXPECT_EQ(std::string(props.GetValue("Command")), "Print");
    EXPECT_EQ(std::string(props.GetValue("Input")), pcl);
    EXPECT_EQ(std::string(props.GetValue("Output")), "LASER");
    EXPECT_EQ(std::string(props.GetValue("Delete")), "1");
    EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE jobClass = 'FileHandler'"), "active");

    // One page: the company's block as row A, the transmitter's block.
    PclDocument doc = PclReader::Read(Slurp(pcl));
    ASSERT_EQ(doc.pages.size(), 1u);
    RunResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.status, 0) << check.output;
    std::vector<PdfWord> words = PdfWords(pdf);
    auto has = [&](const std::string& w) {
        return std::any_of(words.begin(), words.end(), [&](const PdfWord& p) { return p.text == w; });
    };
    for (const char* w : {"ACME", "WIDGETS", "98-7654321", "PAYROLL", "SERVICES", "12-3456789", "JANE", "2024"})
        EXPECT_TRUE(has(w)) << w;

    // The W-2 count and the seven totals of row A stand as the block's RT record has them: right
    // ends at 212.4 + 12 × 7.2 = 298.8 points, the count's baseline at 510 points, the totals'
    // from 522 points, 12 apart, in the order SS wages, SS tips, wages, income tax, SS tax,
    // Medicare wages, Medicare tax.
    const std::string file = Slurp(out / "W2REPORT.1");
    const std::string rt = file.substr(3 * 514, 512);
    ASSERT_EQ(rt.substr(0, 2), "RT");
    struct Field {
        double baseline;
        int start, width;  // in the RT record, from 1
        bool money;
    };
    const std::vector<Field> fields = {{510, 3, 7, false},  {522, 40, 15, true},  {534, 100, 15, true},
                                       {546, 10, 15, true}, {558, 25, 15, true},  {570, 55, 15, true},
                                       {582, 70, 15, true}, {594, 85, 15, true}};
    const double descent = vosk::forms::FontDescent(vosk::forms::Font{"Courier", 12, false});
    for (const Field& f : fields) {
        long long digits = std::stoll(rt.substr(f.start - 1, f.width));
        std::string shown;
        if (digits != 0) {
            char text[32];
            if (f.money)
                std::snprintf(text, sizeof text, "%lld.%02lld", digits / 100, digits % 100);
            else
                std::snprintf(text, sizeof text, "%lld", digits);
            shown = text;
        }
        std::string found;
        for (const PdfWord& w : words)
            if (w.page == 1 && std::fabs(w.xMax - 298.8) <= 1 && std::fabs(w.yMax - descent - f.baseline) <= 1)
                found = w.text;
        EXPECT_EQ(found, shown) << "RT " << f.start;
    }
}

// The site's overlays are read from the system's "TaxForms" folder and stand in macros 20 and 21.
TEST_F(TransmittalReport, TheSitesOverlaysGoIntoThePrintFile) {
    const fs::path forms = fs::path(home.path()) / "site-forms";
    fs::create_directories(forms);
    std::ofstream(forms / "F6559.PCL", std::ios::binary) << "\x1b*p100X\x1b*p100YForm 6559";
    std::ofstream(forms / "F6559A.PCL", std::ios::binary) << "\x1b*p100X\x1b*p100YForm 6559-A";
    RunSql("INSERT INTO SFolder (folderName, path) VALUES ('TaxForms', '" + forms.string() + "/')");
    StepRun run = Run();
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.Texts("error"));
    for (const std::string& line : run.Texts("info")) EXPECT_EQ(line.find("overlays are not"), std::string::npos);
    PclDocument doc = PclReader::Read(Slurp(out / "W2REPORT.6559.pcl"));
    EXPECT_EQ(doc.macros.at(20), "\x1b*p100X\x1b*p100YForm 6559");
    EXPECT_EQ(doc.macros.at(21), "\x1b*p100X\x1b*p100YForm 6559-A");
    EXPECT_EQ(doc.pages[0].macrosCalled, std::vector<int>{20});
}

// The queued job with no print queue for its printer completes and leaves the file.
TEST_F(TransmittalReport, WithNoPrinterConfiguredThePrintJobCompletesAndTheFileStays) {
    StepRun run = Run("NOPRINTER");
    ASSERT_EQ(run.code, 0);
    const std::string job = QueryText("SELECT job FROM SJob WHERE jobClass = 'FileHandler'");
    ASSERT_FALSE(job.empty());
    vosk::jobs::Progress* p = vosk::jobs::Progress::Create();
    vosk::jobs::RunRequest request;
    request.job = job;
    vosk::jobs::RunOutcome outcome = vosk::jobs::RunJob(request, p);
    p->Release();
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "complete");
    EXPECT_TRUE(fs::exists(out / "W2REPORT.6559.pcl"));
}

// A report that cannot be made, or a print job that cannot be queued, fails the run with an error
// that says the wage files stay; no print job is queued for a file that is not there.
struct FailureCase {
    const char* what;
    std::function<void(const fs::path& out, const std::string& home)> arrange;
    std::function<std::string(const std::string& prefix, const std::string& home)> why;  // the reason's start
    Texts files;
    bool jobTableGone = false;
};
const FailureCase kFailures[] = {
    {"the PDF's place is taken by a folder",
     [](const fs::path& out, const std::string&) { fs::create_directories(out / "W2REPORT.6559.pdf" / "x"); },
     [](const std::string& prefix, const std::string&) { return "Cannot rename to " + prefix + "W2REPORT.6559.pdf: "; },
     {"W2REPORT.1", "W2REPORT.6559.pdf"}},
    {"the print file's place is taken by a folder",
     [](const fs::path& out, const std::string&) { fs::create_directories(out / "W2REPORT.6559.pcl" / "x"); },
     [](const std::string& prefix, const std::string&) { return "Cannot rename to " + prefix + "W2REPORT.6559.pcl: "; },
     {"W2REPORT.1", "W2REPORT.6559.pcl", "W2REPORT.6559.pdf"}},
    {"an overlay that is not a file",
     [](const fs::path&, const std::string& home) { fs::create_directories(fs::path(home) / "TaxForms" / "F6559.PCL"); },
     [](const std::string&, const std::string& home) {
         return "Cannot read the form overlay " + home + "/TaxForms/F6559.PCL";
     },
     {"W2REPORT.1"}},
    {"the folder settings cannot be read", [](const fs::path&, const std::string&) { RunSql("DROP TABLE SFolder"); },
     [](const std::string&, const std::string&) { return std::string("The system's folders cannot be read: "); },
     {"W2REPORT.1"}},
    {"the print job cannot be queued", [](const fs::path&, const std::string&) { RunSql("DROP TABLE SJob"); },
     [](const std::string& prefix, const std::string&) {
         return "The print job of " + prefix + "W2REPORT.6559.pcl cannot be queued: ";
     },
     {"W2REPORT.1", "W2REPORT.6559.pcl", "W2REPORT.6559.pdf"}, true},
};

class TransmittalFailure : public TransmittalReport, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransmittalFailure, FailsTheRunAndLeavesTheWageFiles) {
    const FailureCase& c = GetParam();
    c.arrange(out, home.path());
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    const std::string head = "The Form 6559 report was not made: " + c.why(prefix, home.path());
    EXPECT_EQ(errors[0].substr(0, head.size()), head) << errors[0];
    const std::string tail = ". The wage files are complete and stay: Output file " + prefix + "W2REPORT.1 created.";
    ASSERT_GT(errors[0].size(), head.size() + tail.size()) << "the reason is named: " << errors[0];
    EXPECT_EQ(errors[0].substr(errors[0].size() - tail.size()), tail);
    if (!c.jobTableGone) {
        EXPECT_EQ(PrintJobs(), "0");
    }
    Texts files;
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(Slurp(out / "W2REPORT.1").size(), 5u * 514) << "the wage file is whole";
}

INSTANTIATE_TEST_SUITE_P(Cases, TransmittalFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
