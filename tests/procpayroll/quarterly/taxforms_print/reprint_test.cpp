// The reprint step through the registered server: a task's stored pages printed again, to a
// printer, to a PDF of the documents portal's name or of a new name, or by its .Net job.
#include "tests/procpayroll/quarterly/taxforms_print/print_world.h"

namespace vosk::test::taxprint {
namespace {

class Reprint : public PrintWorld {
protected:
    void SetUp() override {
        PrintWorld::SetUp();
        out = dir + "/out/";
        std::filesystem::create_directories(out);
        Spit(forms + "DE9.pcl", "FACE");
        PrintDef("DE9", {{1, "\"Fresh\"", 1000, 600}}, "DE9.pcl");
        Scheduled("DE9", "");
        Definition("CAQTR", "CASUI");
        Fake& task = Task("C1", "Client");
        // The task keeps one action with pages, "A1"; any other key is an action never stored.
        CPropertiesBlock pages;
        pages.SetAt("0001", Page("DE9", {{"1", "Stored"}}).c_str());
        stored = pages.Pack().GetString();
        task.Method("GetEntity", [this](Args& a, VARIANT* r) {
            Fake& action = made.New();
            const bool known = AsText(a[1]) == "A1";
            action.Field("IsNewObject", _variant_t(LONG(known ? 0 : 1)));
            action.Field("FormData", _variant_t(known ? stored.c_str() : ""));
            SetObject(r, action.get());
            return S_OK;
        });
    }
    StepRun Run(std::initializer_list<std::pair<const char*, const char*>> props) {
        return RunStep("VoskProcPayroll.QtrPrint", system.get(), "TST", Block(props));
    }
    // The print file the step names in its log.
    static std::string PrintFileOf(const StepRun& run) {
        for (const std::string& info : run.Texts("info"))
            if (info.rfind("output file: ", 0) == 0) return info.substr(13);
        return {};
    }
    std::string out, stored;
};

TEST_F(Reprint, TheStoredPagesPrintAsTheyDidWithTheMacroDeletedAfter) {
    // What the first run printed from the same pages.
    std::string original;
    {
        PrintEngine first(system.get(), "C1");
        CPropertiesBlock pages(stored.c_str(), 10, 0, 1);
        Job job({});
        const std::string path = dir + "/original.pcl";
        std::ofstream file(path, std::ios::binary);
        first.engine->PrintForm(pages, file, path.c_str(), (dir + "/original.pdf").c_str(), job.get());
        file.close();
        original = Slurp(path);
    }
    ASSERT_NE(original.find("FACE"), std::string::npos);

    StepRun run = Run({{"ReprintTask", "C1"}, {"ReprintAction", "A1"}, {"printer", "LP1"}});
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    const std::string printFile = PrintFileOf(run);
    ASSERT_FALSE(printFile.empty());
    EXPECT_EQ(Slurp(printFile), original + Esc("&f20Y") + Esc("&f8X"));
    // The PDF is a new temporary name with the extension "pdf", printed by one job.
    Texts jobs = QueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].rfind("PrintDocuments.Net|TST|", 0), 0u) << jobs[0];
    CPropertiesBlock print(jobs[0].substr(jobs[0].find('|', 19) + 1).c_str(), 10, 0, 1);
    const std::string pdf = print.GetValue("Input").GetString();
    EXPECT_EQ(pdf.substr(pdf.size() - 4), ".pdf");
    EXPECT_EQ(std::string(print.GetValue("Output").GetString()), "LP1");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    if (!Which("pdftotext").empty()) {
        EXPECT_EQ(PdfWords(pdf).at(0).text, "Stored") << "the stored value, not a fresh one";
    }
}

TEST_F(Reprint, ThePdfIsNamedForThePortalOrAfreshAndNothingIsPrinted) {
    StepRun portal = Run({{"ReprintTask", "C1"}, {"ReprintAction", "A1"}, {"PDF", "1"}, {"DocumentsPortal", "1"},
                          {"PDF_Path", out.c_str()}});
    EXPECT_EQ(portal.code, 0) << testing::PrintToString(portal.Texts("error"));
    EXPECT_EQ(FilesIn(out), Texts{"TST_20240331_Client_CAQTR_Reprint.pdf"});

    // PDF without a folder: a new name in the Temp folder.
    const Texts before = FilesIn(dir);
    StepRun fresh = Run({{"ReprintTask", "C1"}, {"ReprintAction", "A1"}, {"PDF", "1"}});
    EXPECT_EQ(fresh.code, 0);
    Texts pdfs;
    for (const std::string& f : FilesIn(dir))
        if (f.size() > 4 && f.substr(f.size() - 4) == ".pdf" && std::find(before.begin(), before.end(), f) == before.end())
            pdfs.push_back(f);
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].size(), 36u + 4u) << pdfs[0] << ": a GUID's name";
    EXPECT_TRUE(QueuedJobs().empty()) << "a PDF asked for is not printed";
}

TEST_F(Reprint, ADotNetTaskIsLeftToItsJobAndPrintedAfterIt) {
    tasks["C1"]->Field("JobClass", _variant_t("QtrTask.Net"));
    StepRun run = Run({{"ReprintTask", "C1"}, {"ReprintAction", "A1"}, {"printer", "LP1"}, {"preparer", "BUREAU"}});
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    EXPECT_EQ(Slurp(PrintFileOf(run)), "") << "nothing is rendered here";
    Texts jobs = QueuedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].rfind("QtrTask.Net|TST|", 0), 0u) << jobs[0];
    CPropertiesBlock net(jobs[0].substr(16).c_str(), 10, 0, 1);
    EXPECT_EQ(std::string(net.GetValue("TaskId").GetString()), "C1");
    EXPECT_EQ(std::string(net.GetValue("Preparer").GetString()), "BUREAU");
    EXPECT_EQ(std::string(net.GetValue("CopyType").GetString()), "Client");
    EXPECT_EQ(jobs[1].rfind("PrintDocuments.Net|TST|", 0), 0u) << jobs[1];
    CPropertiesBlock print(jobs[1].substr(23).c_str(), 10, 0, 1);
    EXPECT_EQ(print.GetValue("Input"), net.GetValue("Filename")) << "the .Net job's PDF is printed";
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM SJobDependent"), "1") << "the print waits for the .Net job";
}

TEST_F(Reprint, WithoutItsTaskActionOrStoredPagesNothingIsPrinted) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> props;
        Texts errors;
    };
    const std::vector<Case> cases = {
        {"no action named", {{"ReprintTask", "C1"}},
         {"Cannot find task and/or action to reprint", "Are you resubmitting an old QtrPrint job?",
          "If so, please reprint the form from the quarterly tasks screen"}},
        {"an action never stored", {{"ReprintTask", "C1"}, {"ReprintAction", "GONE"}, {"PDF", "1"}, {"PDF_Path", out.c_str()}},
         {"The action GONE of task C1 keeps no stored pages to reprint: nothing was printed."}},
    };
    for (const Case& c : cases) {
        CPropertiesBlock block;
        for (const auto& [k, v] : c.props) block.SetAt(k, v);
        StepRun run = RunStep("VoskProcPayroll.QtrPrint", system.get(), "TST", block.Pack().GetString());
        EXPECT_EQ(run.Texts("error"), c.errors) << c.name;
        EXPECT_EQ(run.code, -1) << c.name;
        EXPECT_TRUE(QueuedJobs().empty()) << c.name;
        EXPECT_TRUE(FilesIn(out).empty()) << c.name;
    }
}

}  // namespace
}  // namespace vosk::test::taxprint
