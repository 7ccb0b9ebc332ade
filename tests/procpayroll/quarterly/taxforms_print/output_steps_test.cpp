// The engine's files and output steps: copies with retries, the output path template, the soft
// fonts put in front of the content and its PDF, the reports portal's descriptors and the print
// job.
#include "tests/procpayroll/quarterly/taxforms_print/print_world.h"

namespace vosk::test::taxprint {
namespace {

class Output : public PrintWorld {
protected:
    void SetUp() override {
        PrintWorld::SetUp();
        portal = dir + "/portal/";
        std::filesystem::create_directories(portal);
        reports.Field("Code", _variant_t("ReportsPortal")).Field("Folder", _variant_t(portal.c_str()));
        locations.Add(reports);
        Definition("CAQTR", "CASUI").Field("Description", _variant_t("Wages & Taxes"));
        Task("C1", "Client");
    }
    std::string File(const std::string& name) { return dir + "/" + name; }
    // The one descriptor of the portal folder, removed once read.
    std::string TakeDescriptor() {
        std::string found;
        for (const auto& e : std::filesystem::directory_iterator(portal))
            if (e.path().extension() == ".xml") {
                EXPECT_TRUE(found.empty()) << "one descriptor";
                found = e.path().string();
            }
        if (found.empty()) return {};
        std::string text = Slurp(found);
        std::filesystem::remove(found);
        return text;
    }
    std::string portal;
    Fake reports;
};

TEST_F(Output, CopiesJoinSourcesInOrderAndRetryAFileThatIsNotThere) {
    PrintEngine e(system.get(), "C1");
    Spit(File("a"), "A");
    Spit(File("c"), "C");
    Spit(File("empty"), "");
    using V = std::vector<CString>;
    struct Case {
        const char* name;
        V sources;
        BOOL failIfMissing, append;
        std::string before;  // the target's bytes before, "-" for none
        std::string after;
        int waited;          // milliseconds slept between tries
    };
    const Case cases[] = {
        {"appending makes a missing target", {File("a").c_str()}, 1, 1, "-", "A", 0},
        {"appending keeps what was there", {File("a").c_str()}, 1, 1, "x", "xA", 0},
        {"replacing truncates", {File("a").c_str()}, 1, 0, "xyz", "A", 0},
        {"a missing source is passed over", {File("a").c_str(), File("b").c_str(), File("c").c_str()}, 0, 0, "-", "AC", 18000},
        {"or stops the copy", {File("a").c_str(), File("b").c_str(), File("c").c_str()}, 1, 0, "-", "A", 18000},
        {"an empty source", {File("empty").c_str()}, 1, 0, "-", "", 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(File("t"));
        if (c.before != "-") Spit(File("t"), c.before);
        e.waited = 0;
        e->CopyFileList(c.sources, c.failIfMissing, V{File("t").c_str()}, c.append, FALSE, FALSE);
        EXPECT_EQ(Slurp(File("t")), c.after) << c.name;
        EXPECT_TRUE(std::filesystem::exists(File("t"))) << c.name;
        EXPECT_EQ(e.waited, c.waited) << c.name << ": ten tries, two seconds after each but the last";
    }
    EXPECT_FALSE(e->CopyFileWithRetry(File("b").c_str(), TRUE, File("t").c_str(), FALSE));
    EXPECT_TRUE(e->CopyFileWithRetry(File("b").c_str(), FALSE, File("t").c_str(), FALSE));
    EXPECT_FALSE(e->CopyFileWithRetry(File("a").c_str(), FALSE, File("no/t").c_str(), FALSE)) << "a target never made";

    // Two targets are two copies; the folders of the first are made; the sources removed.
    e->CopyFileList(V{File("a").c_str(), File("c").c_str()}, TRUE, V{File("x/y/one").c_str(), File("x/y/two").c_str()},
                    FALSE, TRUE, TRUE);
    EXPECT_EQ(Slurp(File("x/y/one")), "AC");
    EXPECT_EQ(Slurp(File("x/y/two")), "AC");
    EXPECT_FALSE(std::filesystem::exists(File("a")));
    EXPECT_FALSE(e->RemoveFile(File("a").c_str(), TRUE));
    EXPECT_TRUE(e->RemoveFile(File("a").c_str(), FALSE));
}

TEST_F(Output, AnOutputPathIsItsTemplateWithItsFoldersMade) {
    PrintEngine e(system.get(), "C1");
    COleDateTime march, june;
    march.SetDate(2024, 3, 31);
    june.SetDate(2024, 6, 30);
    EXPECT_EQ(e->BuildOutputPath(company.get(), "941", "Client", march, "[VoskShare]Forms/[Co]/[Year]/[FormCode]-[CopyType].pdf"),
              (dir + "/Forms/TST/2024/941-Client.pdf").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/Forms/TST/2024"));
    EXPECT_EQ(e->BuildOutputPath(company.get(), "941", "Client", june,
                                 (dir + "/[Process]-[EndDate]-[Month][Day]-[DSN]-[CoName]").c_str()),
              (dir + "/2024063099-2024-06-30-0630-Vosk-Test & Sons").c_str());
}

TEST_F(Output, FinishingPutsTheFontsFirstMakesThePdfAndFilesItsDescriptor) {
    PrintEngine e(system.get(), "C1");
    Spit(File("fonts"), "FONTS");
    vosk::forms::PagePlan plan(300);
    plan.AddPage().Text(600, 600, "Filed", vosk::forms::Font{"Courier", 12, false});
    Spit(File("content.pcl"), vosk::forms::RenderPclStream(plan));
    vosk::forms::SavePlanBeside(File("content.pcl"), plan);
    Job job({{"DocumentsPortal", "1"}, {"PDF_Path", (dir + "/unused/").c_str()}});
    CString pdf;  // named from the merged file
    EXPECT_EQ(e->FinishFormOutput("DE9", File("content.pcl").c_str(), (dir + "/filed.pdf").c_str(), File("fonts").c_str(),
                                  job.get()),
              "");
    EXPECT_FALSE(std::filesystem::exists(File("content.pcl"))) << "merged, then removed";
    EXPECT_TRUE(std::filesystem::exists(File("fonts"))) << "the caller's fonts are the caller's";
    ASSERT_TRUE(std::filesystem::exists(dir + "/filed.pdf"));
    if (!Which("pdftotext").empty()) {
        EXPECT_EQ(PdfWords(dir + "/filed.pdf").at(0).text, "Filed");
    }
    const Texts info = e.Log("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Conversion Successful."), info.end());
    EXPECT_EQ(TakeDescriptor(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Document  DocumentVersion=\"1\">\n"
              "<Title>Wages &amp; Taxes 20240331 (Client)</Title>\n"
              "<OriginalFileName>filed.pdf</OriginalFileName>\n"
              "<Description>Wages &amp; Taxes for the period ending 03/31/2024 for company TST.</Description>\n"
              "<CalendarID/>\n"
              "<IsActive>true</IsActive>\n"
              "<DocumentType>Tax Form</DocumentType>\n"
              "<Co>TST</Co>\n"
              "<EffectiveDate>03/31/2024</EffectiveDate>\n"
              "<ExpirationDate/>\n"
              "<PassCode/>\n"
              "<PeriodBegin>01/01/2024</PeriodBegin>\n"
              "<PeriodEnd>03/31/2024</PeriodEnd>\n"
              "<FolderName>Tax</FolderName>\n"
              "<LastChangeUser>Torvik</LastChangeUser>\n"
              "<DocumentAttributes>\n"
              "\t<DocumentAttribute>\n"
              "\t\t<AttributeName>Category</AttributeName>\n"
              "\t\t<AttributeValue>Tax Form</AttributeValue>\n"
              "\t</DocumentAttribute>\n"
              "\t<DocumentAttribute>\n"
              "\t\t<AttributeName>Copy Type</AttributeName>\n"
              "\t\t<AttributeValue>Client</AttributeValue>\n"
              "\t</DocumentAttribute>\n"
              "</DocumentAttributes>\n"
              "</Document>");

    // A content that is a PDF already is neither merged nor converted.
    Spit(File("ready.PDF"), "%PDF");
    e->FinishFormOutput("DE9", File("ready.PDF").c_str(), File("ready.PDF").c_str(), File("fonts").c_str(), job.get());
    EXPECT_EQ(Slurp(File("ready.PDF")), "%PDF");
    EXPECT_FALSE(TakeDescriptor().empty()) << "the portal filing still runs";

    // Reports included, the portal is not filed; a reprint's collated run is.
    Job included({{"DocumentsPortal", "1"}, {"includeReports", "1"}});
    e->FinishFormOutput("DE9", "", File("x.pdf").c_str(), "", included.get());
    EXPECT_EQ(TakeDescriptor(), "");
    Job collated({{"DocumentsPortal", "1"}, {"CollateForms", "1"}});
    e->FinishFormOutput("DE9", "", File("x.pdf").c_str(), "", collated.get());
    EXPECT_EQ(TakeDescriptor(), "");
    Job reprint({{"DocumentsPortal", "1"}, {"CollateForms", "1"}, {"Reprint", "1"}});
    e->FinishFormOutput("DE9", "", File("x.pdf").c_str(), "", reprint.get());
    EXPECT_FALSE(TakeDescriptor().empty());
}

TEST_F(Output, AReprintGetsItsFontsAndAFailedJoinKeepsTheContent) {
    PrintEngine e(system.get(), "C1");
    vosk::forms::PagePlan plan(300);
    plan.AddPage().Text(600, 600, "Again", vosk::forms::Font{"Courier", 12, false});
    Spit(File("again.pcl"), vosk::forms::RenderPclStream(plan));
    vosk::forms::SavePlanBeside(File("again.pcl"), plan);
    Job reprint({{"Reprint", "1"}});
    const int before = tempFiles;
    e->FinishFormOutput("", File("again.pcl").c_str(), File("again.pdf").c_str(), "", reprint.get());
    EXPECT_TRUE(std::filesystem::exists(File("again.pdf"))) << testing::PrintToString(e.Log("error"));
    EXPECT_EQ(tempFiles - before, 3) << "the reprint's own fonts, the merged file and its font copy";
    EXPECT_FALSE(std::filesystem::exists(dir + "/t" + std::to_string(before + 1) + ".tmp")) << "its fonts are removed";

    // The merged file cannot be made: the content stays with its plan, and no PDF is made.
    Spit(File("kept.pcl"), vosk::forms::RenderPclStream(plan));
    vosk::forms::SavePlanBeside(File("kept.pcl"), plan);
    Spit(File("fonts"), "FONTS");
    badTempFrom = tempFiles + 1;
    Job job({});
    e->FinishFormOutput("", File("kept.pcl").c_str(), File("kept.pdf").c_str(), File("fonts").c_str(), job.get());
    ASSERT_EQ(e.Log("error").size(), 1u);
    EXPECT_EQ(e.Log("error")[0].rfind("The print file " + File("kept.pcl") + " cannot be put behind its fonts in ", 0), 0u);
    EXPECT_TRUE(vosk::forms::LoadPlanBeside(File("kept.pcl")).has_value());
    EXPECT_FALSE(std::filesystem::exists(File("kept.pdf")));
}

TEST_F(Output, ThePeriodOfADescriptorFollowsTheTasksFrequency) {
    struct Case {
        const char* frequency;
        _variant_t end;
        const char* begin;
    };
    using vosk::test::taxforms::Date;
    const Case cases[] = {{"A", Date(2024, 12, 31), "01/01/2024"}, {"A", Date(2023, 12, 31), "01/01/2023"},
                          {"Q", Date(2024, 6, 30), "04/01/2024"}, {"M", Date(2024, 4, 30), "04/01/2024"},
                          {"W", Date(2024, 3, 14), "03/07/2024"}, {"X", Date(2024, 3, 14), "03/14/2024"}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string key = "F" + std::to_string(++n);
        Task(key, "Client", "CAQTR", c.frequency, c.end);
        PrintEngine e(system.get(), key);
        Job job({{"DocumentsPortal", "1"}});
        e->FinishFormOutput("", "", File("p.pdf").c_str(), "", job.get());
        const std::string text = TakeDescriptor();
        EXPECT_NE(text.find(std::string("<PeriodBegin>") + c.begin + "</PeriodBegin>"), std::string::npos)
            << c.frequency << ": " << text;
    }
}

TEST_F(Output, TheRunsDocumentInThePortalAndThePrintJob) {
    PrintEngine e(system.get(), "C1");
    Job job({{"copyType", "Client"}, {"taxCode", "CASUI"}});
    // Converted by a file handler job, whose identifier the descriptor carries.
    const CString id = e->PublishToReportsPortal(File("run.pcl").c_str(), 1, "", job.get());
    EXPECT_FALSE(id.IsEmpty());
    Texts jobs = QueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    CPropertiesBlock convert;
    convert.SetAt("Command", "ConvertPCLToPDF");
    convert.SetAt("Input", File("run.pcl").c_str());
    convert.SetAt("Output", (portal + "TST_Client_20240331_CASUI.pdf").c_str());
    EXPECT_EQ(jobs[0], "FileHandler||" + std::string(convert.Pack().GetString()));
    std::string text = TakeDescriptor();
    EXPECT_NE(text.find("<Document JobID=\"" + std::string(id.GetString()) + "\"  DocumentVersion=\"1\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<Title>TST 20240331 - Client CASUI</Title>"), std::string::npos) << text;
    EXPECT_NE(text.find("<PeriodBegin>03/31/2024</PeriodBegin>"), std::string::npos);
    // Not converted: the predecessor is the descriptor's job, the PDF name the same.
    EXPECT_EQ(e->PublishToReportsPortal(File("run.pdf").c_str(), 0, "J-7", job.get()), "J-7");
    text = TakeDescriptor();
    EXPECT_NE(text.find("JobID=\"J-7\""), std::string::npos);
    EXPECT_NE(text.find("<OriginalFileName>TST_Client_20240331_CASUI.pdf</OriginalFileName>"), std::string::npos);
    EXPECT_EQ(QueuedJobs().size(), 1u);

    // A system without a portal: nothing at all.
    reports.Field("Folder", _variant_t(""));
    EXPECT_EQ(e->PublishToReportsPortal(File("run.pcl").c_str(), 1, "J-7", job.get()), "");
    EXPECT_EQ(QueuedJobs().size(), 1u);

    // The print job: kept for the portal, or none for a PDF (whose output file is removed).
    Job printed({{"DocumentsPortal", "1"}});
    const CString printId = e->SubmitPrintJob(File("out.pcl").c_str(), "LP1", printed.get(), id);
    jobs = QueuedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    CPropertiesBlock print;
    print.SetAt("Command", "Print");
    print.SetAt("Input", File("out.pcl").c_str());
    print.SetAt("Output", "LP1");
    print.SetAtBool("Delete", 0);
    print.SetAtBool("SourceRequired", 0);
    EXPECT_EQ(jobs[1], "PrintDocuments.Net|TST|" + std::string(print.Pack().GetString()));
    EXPECT_NE(printId, id);
    EXPECT_FALSE(printId.IsEmpty());
    Spit(File("out.pcl"), "x");
    Job pdf({{"PDF", "1"}});
    EXPECT_EQ(e->SubmitPrintJob(File("out.pcl").c_str(), "LP1", pdf.get(), "J-8"), "J-8");
    EXPECT_FALSE(std::filesystem::exists(File("out.pcl")));
    EXPECT_EQ(QueuedJobs().size(), 2u);
}

}  // namespace
}  // namespace vosk::test::taxprint
