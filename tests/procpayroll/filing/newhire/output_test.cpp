// The new-hire step's two outputs: the "SpecRunner" job of a file set-up (its specification, the
// output name with its date tokens and numbering, the keys it carries), and the report of a
// report set-up (its formula, PDF file or printer, company); and the output names on their own.
#include <algorithm>
#include <fstream>

#include "platform/registry/registry.h"
#include "outside/kvtmisc/sqlformat.h"
#include "procpayroll/filing/newhire/NewHireOutput.h"
#include "tests/procpayroll/filing/newhire/newhire_world.h"

using namespace vosk::test;
using namespace vosk::test::newhire;
using namespace vosk::procpayroll::filing;

namespace {

bool Holds(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "earlier";
}

TEST(NewHireNames, TheDateTokensOfOneReading) {
    TokenMap tokens(10);
    FillTokens(tokens, COleDateTime(2024, 3, 5, 9, 0, 0), "Vosk");
    const struct {
        const char* text;
        const char* replaced;
    } cases[] = {
        {"NH[YYYY][MM].txt", "NH202403.txt"},
        {"[Year]-[YY]-[Month]-[MonthName]-[MonthNameAbbr]", "2024-24-03-March-Mar"},
        {"[Day][DD][CurrentDay]", "050505"},
        {"[Today] [CurrentYear][CurrentMonth]", "2024-03-05 202403"},
        {"[CurrentDateMMYYDD] [CurrentDateYYMMDD]", "03-2024-05 2024-03-05"},
        {"[CurrentDate] [CurrentDateYYYYMMDD] [DSN]", "03-05-2024 20240305 Vosk"},
        {"[yyyy] twice [YYYY]", "2024 twice 2024"},
        {"[Unknown]", "[Unknown]"},
    };
    for (const auto& c : cases) {
        CString text = c.text;
        ReplaceParams(text, tokens);
        EXPECT_EQ(std::string(text), c.replaced) << c.text;
    }
}

TEST(NewHireNames, FoldersEndWithTheirSeparatorAndNumbersRunTo98) {
    EXPECT_EQ(std::string(FolderPrefix("  /out/nh ")), "/out/nh/");
    EXPECT_EQ(std::string(FolderPrefix("/out/")), "/out/");
    EXPECT_EQ(std::string(FolderPrefix("C:\\Out")), "C:\\Out\\");
    EXPECT_EQ(std::string(FolderPrefix("")), "");
    std::vector<std::string> asked;
    auto taken = [&](int upTo) {
        return [&asked, upTo](const CString& name) {
            asked.push_back(name.GetString());
            return std::stoi(std::string(name.Mid(4, 2))) <= upTo;
        };
    };
    EXPECT_EQ(std::string(FreeNumberedName("/a/N", ".txt", taken(0))), "/a/N01.txt");
    EXPECT_EQ(std::string(FreeNumberedName("/a/N", ".txt", taken(2))), "/a/N03.txt");
    EXPECT_EQ(std::string(FreeNumberedName("/a/N", ".txt", taken(97))), "/a/N98.txt");
    asked.clear();
    // Every number taken: no name, and 98 is asked like the others.
    EXPECT_EQ(std::string(FreeNumberedName("/a/N", ".txt", taken(98))), "");
    EXPECT_EQ(asked.size(), 98u);
    EXPECT_EQ(asked.back(), "/a/N98.txt");
}

// A hire of the batch kBatch, which the runs report again.
void AddHireOfTheBatch() {
    vosk::fixtures::RunSql("INSERT INTO EInfo (co, ID, lastname, ssn, hireDate, newhireReportDate) VALUES ('DEMO', "
                           "'E1', 'One', '601-00-0001', '2024-03-01', '2024-03-15 10:30:15')");
}

class NewHireFile : public NewHireWorld {
protected:
    void SetUp() override {
        NewHireWorld::SetUp();
        AddSpec("NH1", "S-1");
        AddHireOfTheBatch();
    }
    // A service-bureau run of set-up F (file output) over a given batch.
    StepRun Run(const char* options, std::initializer_list<std::pair<const char*, const char*>> more = {}) {
        setups.erase("F");
        AddSetup("F", "NH1", 1, "CA", options);
        CPropertiesBlock block;
        block.SetAt("SB", "1");
        block.SetAt("newhireSetupCode", "F");
        block.SetAt("NewHireBatch", kBatch);
        block.SetAt("co", "DEMO");
        for (auto [k, v] : more) block.SetAt(k, v);
        queued.clear();
        return RunStep("VoskProcPayroll.NewHire", system.get(), "", static_cast<const char*>(block.Pack()));
    }
};

TEST_F(NewHireFile, QueuesTheSpecRunnerJobWithTheSetupsOptions) {
    const std::string out = home.path() + "/out[YYYY]";
    CPropertiesBlock options;
    options.SetAt("file", " NH[YYYY][MM].txt ");
    options.SetAt("path", out.c_str());
    options.SetAt("extra", "kept & passed");
    StepRun run = Run(options.Pack());
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("error"), Texts{});
    ASSERT_EQ(queued.size(), 1u);
    const Queued& job = queued[0];
    EXPECT_EQ(job.jobClass, "SpecRunner");
    EXPECT_EQ(job.co, "DEMO");
    const std::string name = home.path() + "/out2024/NH202403.txt";
    EXPECT_EQ(job.Value("filename"), name);
    EXPECT_EQ(job.Value("newhirebatch"), kBatch);
    EXPECT_EQ(job.Value("newhiresetupcode"), "F");
    EXPECT_EQ(job.Value("specid"), "S-1");
    EXPECT_EQ(job.Value("extra"), "kept & passed");
    for (const char* key : {"EVS_Paid", "EVS_SB", "EVS_CompanySet", "EVS_StatusType", "EVS_SingleCompany"})
        EXPECT_FALSE(job.Has(key)) << key;
    EXPECT_EQ(specQueries,
              Texts{"category = 'NEWHIRE' and startdate <= getdate() AND enddate >= getdate() | ORDER BY Label"});
    const Texts items = run.Texts("item");
    const Texts expected = {"Mode: Output to File", "Obtaining Electronic Spec to Run", "Determining Output Location",
                            "Output File: " + name, std::string("NewHire Batch: ") + kBatch, "NewHireSetup: F",
                            "Spec: S-1", "Submitting Spec Runner Job"};
    ASSERT_GE(items.size(), expected.size());
    EXPECT_EQ(Texts(items.end() - expected.size(), items.end()), expected);

    // A given name is taken as it is, an existing file of that name included.
    Touch(name);
    Run(options.Pack());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].Value("filename"), name);
}

TEST_F(NewHireFile, GeneratedNamesAreNumberedAfterTheirTokensAreReplaced) {
    // The "Temp" folder, 01 free.
    Run("");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].Value("filename"), temp + "NewHire2024031501.txt");
    // 01 and 02 there: 03.
    Touch(temp + "NewHire2024031501.txt");
    Touch(temp + "NewHire2024031502.txt");
    Run("");
    EXPECT_EQ(queued[0].Value("filename"), temp + "NewHire2024031503.txt");
    // A folder with tokens is numbered where the files will be, not where the tokens point.
    const std::string dated = home.path() + "/nh/2024-03-15/";
    Touch(dated + "NewHire2024031501.txt");
    CPropertiesBlock options;
    options.SetAt("path", (home.path() + "/nh/[Today]").c_str());
    Run(options.Pack());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].Value("filename"), dated + "NewHire2024031502.txt");
    // Every number taken: an error and no job.
    for (int n = 1; n <= 98; ++n) {
        char file[64];
        std::snprintf(file, sizeof file, "NewHire20240315%02d.txt", n);
        Touch(dated + file);
    }
    StepRun full = Run(options.Pack());
    EXPECT_EQ(full.code, -1);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(full.Texts("error"), Texts{"Unable to name the output file: " + dated + "NewHire2024031501.txt to " + dated +
                                         "NewHire2024031598.txt are all taken already."});
}

TEST_F(NewHireFile, AnEmploymentVerificationJobCarriesItsSelection) {
    AddSetup("EV", "", 1);
    AddSpec("EVS", "S-EVS");
    StepRun run = Process("", {{"IsEVS", "1"}, {"NewHireSetupCode", "EV"}, {"EVS_Paid", "yes"}, {"EVS_SB", "1"},
                               {"EVS_CompanySet", "SET1"}, {"EVS_StatusType", "A"}, {"EVS_SingleCompany", ""},
                               {"co", "IGNORED"}});
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(queued.size(), 1u);
    const Queued& job = queued[0];
    EXPECT_EQ(job.co, "");
    EXPECT_EQ(job.Value("filename"), temp + "EVS2024031501.txt");
    EXPECT_EQ(job.Value("specid"), "S-EVS");
    EXPECT_EQ(job.Value("EVS_Paid"), "1");
    EXPECT_EQ(job.Value("EVS_SB"), "1");
    EXPECT_EQ(job.Value("EVS_CompanySet"), "SET1");
    EXPECT_EQ(job.Value("EVS_StatusType"), "A");
    EXPECT_TRUE(job.Has("EVS_SingleCompany"));
    EXPECT_EQ(specQueries, Texts{"category = 'EVS' and startdate <= getdate() AND enddate >= getdate() | ORDER BY Label"});
    EXPECT_TRUE(Holds(run.Texts("item"), "EVSSetup: EV"));
}

TEST_F(NewHireFile, NoSpecificationQueuesNothing) {
    AddSpec("BLANK", "");
    setups.erase("F");
    struct Case {
        const char* what;
        const char* spec;
        const char* error;
    } cases[] = {
        {"a specification without its identifier", "BLANK", "No specId attached to this NewHire."},
        {"no specification of that name", "MISSING", "Invalid Spec or No Spec Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setups.erase("G");
        AddSetup("G", c.spec, 1);
        queued.clear();
        StepRun run = Process("", {{"SB", "1"}, {"newhireSetupCode", "G"}, {"NewHireBatch", kBatch}});
        EXPECT_EQ(run.code, -1);
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_TRUE(queued.empty());
    }
}

class NewHireReport : public NewHireWorld {
protected:
    void SetUp() override {
        NewHireWorld::SetUp();
        AddHireOfTheBatch();
    }
    StepRun Run(const char* code, std::initializer_list<std::pair<const char*, const char*>> more = {}) {
        CPropertiesBlock block;
        block.SetAt("SB", "1");
        block.SetAt("NewHireBatch", kBatch);
        if (code) block.SetAt("newhireSetupCode", code);
        for (auto [k, v] : more) block.SetAt(k, v);
        queued.clear();
        return RunStep("VoskProcPayroll.NewHire", system.get(), "", static_cast<const char*>(block.Pack()));
    }
};

TEST_F(NewHireReport, WithoutSetupTheNewHireListPrintsOnTheDefaultPrinter) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vosk\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "DefaultPrinter", 0, REG_SZ, reinterpret_cast<const BYTE*>("LASER1"), 7), ERROR_SUCCESS);
    RegCloseKey(key);
    StepRun run = Run(nullptr);
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].printer, "LASER1");
    EXPECT_EQ(queued[0].company, "");
    EXPECT_EQ(askedReports, (Texts{"KVT_7201", "KVT_7201"}));
    EXPECT_EQ(definition.Text("additionalFormulas"), std::string("YYYNewHireReportDate=") + kBatch + "&YYYEVSReportDate=");
    EXPECT_EQ(definition.Text("exportFormat"), "");
    const Texts infos = run.Texts("info");
    EXPECT_TRUE(Holds(run.Texts("item"), "Setting up Default Parameters"));
    EXPECT_TRUE(Holds(run.Texts("item"), "NewHire Report: KVT_7201"));
    EXPECT_TRUE(Holds(infos, std::string("New Hire Reported Date is ") + kBatch));
    EXPECT_EQ(infos.back(), "Report will print on the LASER1 printer.");
}

TEST_F(NewHireReport, APdfSetupExportsANumberedFile) {
    AddSetup("P", "KVT_7201", 0, "CA", "pdf=1&printer=LASER2");
    Touch(temp + "NewHire2024031501.pdf");
    StepRun run = Run("P");
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].printer, "Corvanta PDF");
    EXPECT_EQ(definition.Text("exportFormat"), "PDF");
    EXPECT_EQ(definition.Text("exportFileName"), "NewHire2024031502.pdf");
    EXPECT_EQ(definition.Text("useExportDirectory"), "0");
    EXPECT_EQ(definition.Text("exportDirectory"), "");
    EXPECT_EQ(definition.Text("exportOptionA"), "1");
    EXPECT_EQ(definition.Text("exportOptionB"), "1");
    EXPECT_TRUE(Holds(run.Texts("info"), "Printer:\tLASER2"));
    EXPECT_TRUE(Holds(run.Texts("item"), "PDF Filename: " + temp + "NewHire2024031502.pdf"));
    EXPECT_EQ(run.Texts("info").back(), "Report will print on the Corvanta PDF printer.");

    // A folder of its own is the export directory; an employment-verification run names its file
    // NewHire too, and sets its own formula.
    const std::string folder = home.path() + "/pdf";
    AddSetup("PE", "KVT_7201", 0, "CA", ("pdf=1&pdfPath=" + folder).c_str());
    StepRun evs = Run(nullptr, {{"IsEVS", "1"}, {"NewHireSetupCode", "PE"}});
    ASSERT_EQ(evs.code, 0);
    EXPECT_EQ(definition.Text("exportFileName"), "NewHire2024031501.pdf");
    EXPECT_EQ(definition.Text("useExportDirectory"), "1");
    EXPECT_EQ(definition.Text("exportDirectory"), folder + "/");
    EXPECT_EQ(definition.Text("additionalFormulas"), "YYYNewHireReportDate=&YYYEVSReportDate=03/15/2024");
    EXPECT_TRUE(Holds(evs.Texts("item"), "EVS Report: KVT_7201"));
}

TEST_F(NewHireReport, TheCompanyAndTheReportAsTheSetupNamesThem) {
    AddCompany("A");
    companies["GONE"] = std::make_unique<Fake>();
    companies["GONE"]->Field("IsNewObject", _variant_t(1L));
    AddSetup("R", "OTHER", 0, "CA", "printer=");
    reports["OTHER"] = "NOTHING=1";
    struct Case {
        const char* what;
        const char* co;
        const char* company;
        Texts warnings;
    } cases[] = {
        {"a stored company filters the report", "A", "A", {}},
        {"a code no company has runs the report unfiltered", "GONE", "",
         {"Invalid Company Code: GONE\nRunning Report Without Company Filter."}},
        {"no company", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun run = Run("R", {{"co", c.co}});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.Texts("warning"), c.warnings);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].company, c.company);
        // No printer and a report of its own: the printer stays empty.
        EXPECT_EQ(queued[0].printer, "");
        EXPECT_EQ(run.Texts("info").back(), "Report will print on the  printer.");
        EXPECT_TRUE(Holds(run.Texts("item"), "Did not find YYYNewHireReportDate in additional formulas."));
        EXPECT_EQ(definition.Text("additionalFormulas"), "NOTHING=1");
    }
    // A report the installation does not have: the run fails before anyone is stamped.
    AddSetup("Z", "ZZZ", 0);
    StepRun run = Run("Z");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"Error getting adhoc report ZZZ: nobody was stamped."});
    EXPECT_TRUE(queued.empty());
}

}  // namespace
