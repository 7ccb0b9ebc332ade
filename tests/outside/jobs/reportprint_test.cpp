// The job system's own "ReportPrint" step: a report of the library drawn as a PDF, read back with
// pdftotext and checked by qpdf; its rows from a query (parameters bound as values) or from the
// files a list names, grouped and totalled; printed through the spooler as a file handler's print
// is (a stand-in `lp` in PATH); and the jobs it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "outside/jobs/ReportPrint.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/home.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

namespace vosk::jobs {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small report: the paid amounts of a test table by company, with a parameter that leaves one
// company out and the report date in its subtitle.
constexpr const char* kPayments = R"SQL(
CREATE TABLE dbo.TReportPayment (co varchar(10), payee varchar(40), amount money, paid datetime)
INSERT INTO TReportPayment VALUES ('ACME', 'Alder', 1234.5, '2024-01-19')
INSERT INTO TReportPayment VALUES ('ACME', 'Birch', 10.25, '2024-02-02')
INSERT INTO TReportPayment VALUES ('BETA', 'Cedar', 1000000, '2024-03-15')
INSERT INTO TReportPayment VALUES ('GAMMA', 'Dogwood', 5, '2024-03-29')
INSERT INTO SReportDef (reportId, libraryPath, name, title, subtitle, source, query, parameters, groupField, groupTitle)
VALUES ('7e2b0405-0000-4000-8000-0000000000a1', '/Test/Payments', 'Payments', 'Payments of the quarter',
        'Through {ReportDate} for {Who}', 'query',
        'SELECT co, payee, amount, paid FROM TReportPayment WHERE co <> {Skip} ORDER BY co, payee', 'Skip=&Who=everyone',
        'co', 'Company {value}')
INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
VALUES ('7e2b0405-0000-4000-8000-0000000000a1', 1, 'Payee', 'payee', 2, 'text', 0)
INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
VALUES ('7e2b0405-0000-4000-8000-0000000000a1', 2, 'Amount', 'amount', 1.5, 'money', 1)
INSERT INTO SReportColumn (reportId, position, heading, field, width, format, total)
VALUES ('7e2b0405-0000-4000-8000-0000000000a1', 3, 'Paid', 'paid', 1.2, 'date', 0)
)SQL";

class ReportPrint : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::RunSql(kPayments);
        vosk::fixtures::RunSql(
            "INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('LASER', 'Office laser', "
            "'office-laser')");
        bin = home.path() + "/bin";
        fs::create_directories(bin);
        calls = home.path() + "/lp-calls.txt";
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    void StandInLp(const std::string& then) {
        const std::string lp = bin + "/lp";
        std::ofstream(lp) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls + "'; done\n" + then +
                                 "\n";
        ::chmod(lp.c_str(), 0755);
    }

    struct Result {
        RunOutcome outcome;
        Texts errors, infos;
    };
    Result Run(const ReportJob& job) {
        Progress* p = Progress::Create();
        RunRequest request;
        request.progId = kReportPrintProgId;
        request.properties = job.Pack();
        Result r;
        r.outcome = RunJob(request, p);
        for (const auto& e : p->Events()) {
            if (e.kind == "error") r.errors.push_back(e.text);
            if (e.kind == "info") r.infos.push_back(e.text);
        }
        p->Release();
        return r;
    }

    // The PDF's text as pdftotext lays it out, each line's runs of blanks made one, blank lines
    // left out; the PDF must pass qpdf's check first.
    Texts PdfLines(const std::string& pdf) {
        vosk::test::RunResult check = vosk::test::RunProgram("/usr/bin/qpdf", {"--check", pdf}, pdf + ".qpdf");
        EXPECT_EQ(check.status, 0) << check.output;
        vosk::test::RunResult text =
            vosk::test::RunProgram("/usr/bin/pdftotext", {"-layout", pdf, pdf + ".txt"}, pdf + ".out");
        EXPECT_EQ(text.status, 0) << text.output;
        Texts lines;
        std::stringstream in(Slurp(pdf + ".txt"));
        for (std::string line; std::getline(in, line);) {
            line = std::regex_replace(line, std::regex("[ \f]+"), " ");
            line = std::regex_replace(line, std::regex("^ | $"), "");
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

    vosk::fixtures::TestHome home;
    std::string bin, calls, oldPath;
};

TEST_F(ReportPrint, DrawsTheQueryRowsByGroupWithTheirTotals) {
    ReportJob job;
    job.report = "Payments";
    job.reportDate = COleDateTime(2024, 3, 31, 0, 0, 0);
    job.parameters = "Skip=GAMMA";
    job.output = home.path() + "/out/payments.pdf";
    Result r = Run(job);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message << ::testing::PrintToString(r.errors);
    EXPECT_EQ(PdfLines(job.output), (Texts{
                                        "Payments of the quarter Page 1",
                                        "Through 03/31/2024 for everyone",
                                        "Payee Amount Paid",
                                        "Company ACME",
                                        "Alder 1,234.50 01/19/2024",
                                        "Birch 10.25 02/02/2024",
                                        "Total ACME 1,244.75",
                                        "Company BETA",
                                        "Cedar 1,000,000.00 03/15/2024",
                                        "Total BETA 1,000,000.00",
                                        "Report total 1,001,244.75",
                                    }));
    EXPECT_EQ(r.infos, Texts{"The report Payments is " + job.output});

    // A parameter is bound as a value: its quote leaves the query as it is.
    job.parameters = "Skip=O'Brien&Who=the bureau";
    job.reportDate = 0;
    r = Run(job);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message;
    const Texts lines = PdfLines(job.output);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Through for the bureau");
    EXPECT_EQ(lines.back(), "Report total 1,001,249.75") << "every company, GAMMA's 5.00 too";
}

// A report of the files a list names (the master transmittal of the e-filings): each file's
// lines under its name, blanks kept; a file that cannot be read says so in its place.
TEST_F(ReportPrint, TheMasterTransmittalPrintsTheListedFilesLineByLine) {
    const std::string ca = home.path() + "/CAQTR-MT.DAT", ny = home.path() + "/NYQTR-MT.DAT";
    // A line longer than the page is wide goes on over the next line: nothing of it is cut.
    const std::string longName = "/efile/" + std::string(120, 'q') + "/CAQTR.txt";
    std::ofstream(ca, std::ios::binary) << "CA Wage File\r\n  Output file: " << longName << "\r\n";
    std::ofstream(ny, std::ios::binary) << "NY Wage File\r\n";
    const std::string list = home.path() + "/mt.lst";
    std::ofstream(list, std::ios::binary) << ca << "\r\n" << home.path() << "/gone-MT.DAT\r\n" << ny << "\r\n";
    ReportJob job;
    job.report = "MasterTransmittal";
    job.libraryPath = "/UIRoot/System/Tax/Filings/MasterTransmittal";
    CPropertiesBlock params;
    params.SetAt("InFile", list.c_str());
    job.parameters = static_cast<const char*>(params.Pack());
    job.reportDate = COleDateTime(2024, 3, 31, 0, 0, 0);
    job.output = home.path() + "/mt.pdf";
    Result r = Run(job);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message << ::testing::PrintToString(r.errors);
    Texts lines = PdfLines(job.output);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4].substr(0, 13), "Output file: ");
    EXPECT_EQ(lines[4] + lines[5], "Output file: " + longName);
    lines.erase(lines.begin() + 4, lines.begin() + 6);
    EXPECT_EQ(lines, (Texts{
                                        "Master Transmittal Page 1",
                                        "For the period ending 03/31/2024",
                                        ca,
                                        "CA Wage File",
                                        home.path() + "/gone-MT.DAT",
                                        "(the file cannot be read)",
                                        ny,
                                        "NY Wage File",
                                    }));
}

TEST_F(ReportPrint, PrintsThePdfOnThePrinterAndKeepsItWhenThePrintFails) {
    StandInLp("echo 'request id is office-laser-9 (1 file(s))'; exit 0");
    ReportJob job;
    job.report = "Payments";
    job.printer = "LASER";
    Result r = Run(job);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message << ::testing::PrintToString(r.errors);
    // Without an output file of its own the PDF is kept under the job's id.
    const std::string printed = Slurp(calls), start = "-d\noffice-laser\n" + vosk::RuntimeHome() + "/output/reports/Payments-";
    ASSERT_EQ(printed.substr(0, start.size()), start);
    EXPECT_TRUE(fs::exists(printed.substr(printed.find('/'), printed.size() - printed.find('/') - 1)));

    // Exported, it is not printed.
    fs::remove(calls);
    job.exported = true;
    job.output = home.path() + "/exported.pdf";
    r = Run(job);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message;
    EXPECT_TRUE(fs::exists(job.output));
    EXPECT_FALSE(fs::exists(calls));

    StandInLp("echo 'lp: no such queue' >&2; exit 2");
    job.exported = false;
    r = Run(job);
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_EQ(r.errors, Texts{"lp ended with status 2: lp: no such queue; " + job.output + " was not printed and stays"});
    EXPECT_TRUE(fs::exists(job.output));
}

TEST_F(ReportPrint, RefusesWhatItCannotMakeAndSaysWhy) {
    vosk::fixtures::RunSql(
        "INSERT INTO SReportDef (libraryPath, name, title, source, query) VALUES ('/Test', 'Broken', 'Broken', 'query', "
        "'SELECT nothing FROM NoSuchTable')\n"
        "INSERT INTO SReportDef (reportId, libraryPath, name, title, source, query) VALUES "
        "('7e2b0405-0000-4000-8000-0000000000a2', '/Test', 'Misnamed', 'Misnamed', 'query', 'SELECT co FROM TReportPayment')\n"
        "INSERT INTO SReportColumn (reportId, position, heading, field) VALUES ('7e2b0405-0000-4000-8000-0000000000a2', 1, "
        "'Payee', 'payee')");
    struct Case {
        const char* what;
        std::function<void(ReportJob&)> change;
        std::string error;
    };
    const std::string missingList = home.path() + "/none.lst";
    const Case cases[] = {
        {"no report", [](ReportJob& j) { j.report = ""; }, "The job names no report (Report)"},
        {"a report the library lacks", [](ReportJob& j) { j.report = "Nothing"; },
         "The report Nothing is not in the report library"},
        {"a name at another path", [](ReportJob& j) { j.libraryPath = "/Elsewhere"; },
         "The report Payments of /Elsewhere is not in the report library"},
        {"another export format", [](ReportJob& j) { j.exported = true, j.exportFormat = "CSV"; },
         "The report Payments cannot be exported as CSV: reports are made as PDF files"},
        {"a failing query", [](ReportJob& j) { j.report = "Broken"; }, "The query of the report Broken failed: "},
        {"a column its rows lack", [](ReportJob& j) { j.report = "Misnamed"; },
         "The report Misnamed has a column of the field payee, which its rows do not have"},
        {"a list file that is not there",
         [&](ReportJob& j) {
             j.report = "MasterTransmittal";
             j.parameters = "InFile=" + missingList;
         },
         "The list of files of parameter InFile cannot be read: " + missingList},
    };
    for (const Case& c : cases) {
        ReportJob job;
        job.report = "Payments";
        job.output = home.path() + "/refused.pdf";
        c.change(job);
        Result r = Run(job);
        EXPECT_FALSE(r.outcome.ok) << c.what;
        ASSERT_EQ(r.errors.size(), 1u) << c.what;
        EXPECT_EQ(r.errors[0].substr(0, c.error.size()), c.error) << c.what;
        EXPECT_FALSE(fs::exists(job.output)) << c.what;
    }
}

// A job without a file of its own names the PDF by its report in the output folder: a report
// whose name is not a plain name is refused, and nothing is drawn inside the folder or beside it.
TEST_F(ReportPrint, AReportNameThatWouldLeaveTheOutputFolderIsRefused) {
    const std::string slash = "it holds a \"/\", which separates folders";
    const struct {
        std::string name, why;
    } cases[] = {
        {"../../escaped", slash},
        {"reports/escaped", slash},
        {"..", "it is \"..\", a folder's own entry"},
        {std::string(256, 'r'), "it is 256 characters long, longer than the 255 of a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The library's names are 40 characters at most: a longer one is a job's alone.
        if (c.name.size() <= 40)
            vosk::fixtures::RunSql("UPDATE SReportDef SET name = '" + c.name + "' WHERE reportId = "
                                   "'7e2b0405-0000-4000-8000-0000000000a1'");
        ReportJob job;
        job.report = c.name;
        Result r = Run(job);
        EXPECT_FALSE(r.outcome.ok);
        const std::string shown = c.name.size() > 60 ? c.name.substr(0, 60) + "..." : c.name;
        EXPECT_EQ(r.errors, Texts{"The job's Report \"" + shown + "\" cannot be part of a file name: " + c.why});
        for (const auto& e : fs::recursive_directory_iterator(home.path()))
            EXPECT_NE(e.path().extension(), ".pdf") << e.path();
        EXPECT_FALSE(fs::exists(fs::path(home.path()).parent_path() / "escaped.pdf"));
    }
}

// A queued "ReportPrint" job runs this step; the block other steps already queue (a report code,
// the printer's name and the report's values as keys of their own) is read the same way.
TEST_F(ReportPrint, TheJobClassNamesThisStepAndOlderBlocksAreRead) {
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT progId FROM SJobClass WHERE jobClass = 'ReportPrint'"),
              kReportPrintProgId);
    CPropertiesBlock older;
    older.SetAt("ReportCode", "Payments");
    older.SetAt("ReportPrinterName", "LASER");
    older.SetAt("Who", "the EFT batch");
    const ReportJob read = ReportJob::Unpack(static_cast<const char*>(older.Pack()));
    EXPECT_EQ(read.report, "Payments");
    EXPECT_EQ(read.printer, "LASER");
    ReportDefinition def;
    std::string error;
    ASSERT_TRUE(LoadReportDefinition("Vosk", "Payments", "", &def, &error)) << error;
    const std::string pdf = RenderReport(def, "Vosk", static_cast<const char*>(older.Pack()));
    const std::string file = home.path() + "/older.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    EXPECT_EQ(PdfLines(file)[1], "Through for the EFT batch");
}

}  // namespace
}  // namespace vosk::jobs
