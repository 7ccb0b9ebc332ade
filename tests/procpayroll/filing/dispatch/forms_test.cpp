// The filing dispatcher's form path and collation through the registered server: form jobs per
// run of a company's tasks or per task code in batches of 1,000, the payroll report jobs around a
// company's forms, the output files' names, the tax packages with the documents portal's
// descriptors, and the combined master file with its print job and the jobs each waits for.
#include "tests/fixtures/run.h"
#include "tests/procpayroll/filing/dispatch/dispatch_world.h"

using namespace vosk::test;
using namespace vosk::test::dispatch;

namespace {

class FormPath : public DispatchWorld {};

// The task keys of a form job's block, in order, and whether it carries any other task key.
Texts TaskKeys(const Child& c) {
    Texts keys;
    CPropertiesBlock b(c.Block().c_str(), 10, 0, 1);
    for (int i = 0;; ++i) {
        const std::string key = "taskId" + std::to_string(i);
        if (!b.HasKey(key.c_str())) break;
        keys.push_back(static_cast<const char*>(b.GetValue(key.c_str())));
    }
    int all = 0;
    for (int i = 0; i < b.GetCount(); ++i)
        if (CString(b.GetKeyAt(i)).Left(6).CompareNoCase("taskId") == 0) ++all;
    EXPECT_EQ(all, static_cast<int>(keys.size())) << "no task key of another batch: " << c.text;
    return keys;
}

TEST_F(FormPath, CompanyBatchesFollowRunsOfTasksOfOneCompany) {
    AddTasks({"A1:ACME:CAQTR:Client:QtrTask", "A2:ACME:CAPAY:Client:QtrTask", "B1:BETA:CAQTR:Client:QtrTask",
              "A3:ACME:NYQTR:Client:QtrTask", "B2:BETA:NYQTR:Client:QtrTask:Reset"});
    // The dispatcher's own task keys name the tasks; a form job reads only its batch's.
    DispatchRun run = Run(Job({{"copyType", "Client"}, {"TaskId0", "A1"}, {"TaskId1", "A2"}, {"TaskId2", "B1"},
                               {"TaskId3", "A3"}, {"TaskId4", "B2"}, {"OutputFile", "/left/over.pdf"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    ASSERT_EQ(run.Classes(), (Texts{"QtrTask", "QtrTask", "QtrTask"})) << "no output files, no collation";
    EXPECT_EQ(run.children[0].co, "ACME");
    EXPECT_EQ(TaskKeys(run.children[0]), (Texts{"A1", "A2"}));
    EXPECT_EQ(run.children[1].co, "BETA");
    EXPECT_EQ(TaskKeys(run.children[1]), Texts{"B1"});
    EXPECT_EQ(run.children[2].co, "ACME");
    EXPECT_EQ(TaskKeys(run.children[2]), Texts{"A3"});
    for (const Child& c : run.children) {
        EXPECT_FALSE(HasKey(c.text, "OutputFile")) << c.text;
        EXPECT_EQ(c.Get("preparer"), "BUREAU");
    }
    EXPECT_EQ(run.step.Texts("item"), (Texts{"Company ACME", "Company BETA", "Company ACME", "Finished"}));
    EXPECT_EQ(run.step.Texts("action"), Texts{"Producing tax filing jobs by company"});
    EXPECT_EQ(run.step.max, 5);
}

// With "includeReports" each company's form job is framed by a report job before and after it;
// the three output files are recorded in that order and the collated master file combines them.
TEST_F(FormPath, ReportsFrameEachCompanysFormsAndTheMasterFileIsCombinedAndPrinted) {
    AddTasks({"A1:ACME:CAQTR:Client:QtrTask", "B1:BETA:CAQTR:Client:QtrTask"});
    DispatchRun run = Run(Job({{"copyType", "Client"}, {"includeReports", "1"}, {"printer", "LASER"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    ASSERT_EQ(run.Classes(), (Texts{"PayrollReportRunner", "QtrTask", "PayrollReportRunner", "PayrollReportRunner",
                                    "QtrTask", "PayrollReportRunner", "CombinePdfForms.Net", "PrintDocuments.Net"}));
    const Child &pre = run.children[0], &form = run.children[1], &post = run.children[2];
    EXPECT_EQ(pre.co, "ACME");
    EXPECT_EQ(pre.text, Block({{"ReportPrinter", "LASER"},
                               {"WithTaxFiling", "1"},
                               {"TaxFilingCopyType", "Client"},
                               {"TaxFilingMth", "1"},
                               {"TaxFilingQtr", "1"},
                               {"TaxFilingAnn", "0"},
                               {"PreTaxFiling", "1"},
                               {"PostTaxFiling", "0"},
                               {"TaxFilingEnd", "03/31/2024"},
                               {"TaxFilingReportsFile", pre.Get("TaxFilingReportsFile").c_str()},
                               {"ForcePDF", "1"},
                               {"PropertiesFile", ""}}));
    EXPECT_EQ(post.Get("PreTaxFiling"), "0");
    EXPECT_EQ(post.Get("PostTaxFiling"), "1");
    // Each output file a temporary PDF name, three different ones a company.
    const Texts files = {pre.Get("TaxFilingReportsFile"), form.Get("OutputFile"), post.Get("TaxFilingReportsFile")};
    for (const std::string& f : files) {
        EXPECT_EQ(f.substr(0, temp.size() + 4), temp + "vosk") << f;
        EXPECT_EQ(f.substr(f.size() - 4), ".pdf") << f;
        EXPECT_FALSE(fs::exists(f)) << "the children make it: " << f;
    }
    EXPECT_NE(files[0], files[1]);
    EXPECT_NE(files[1], files[2]);

    // The master file: every output file in order, combined after the six jobs, then printed.
    const Child &combine = run.children[6], &print = run.children[7];
    EXPECT_EQ(combine.co, "");
    Texts forms;
    for (int i = 0; i < 6; ++i) forms.push_back(run.children[i].id);
    EXPECT_EQ(combine.waitList, forms[0] + "," + forms[1] + "," + forms[2] + "," + forms[3] + "," + forms[4] + "," +
                                    forms[5]);
    EXPECT_EQ(WaitsFor(combine.id), Sorted(forms));
    const Texts listed = Lines(combine.Get("PdfFileList"));
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(Texts(listed.begin(), listed.begin() + 3), files);
    EXPECT_EQ(combine.Get("DeleteFiles"), "1");
    EXPECT_EQ(combine.Get("Sort"), "0");
    EXPECT_FALSE(HasKey(combine.text, "Desc"));
    EXPECT_EQ(print.Get("Input"), combine.Get("Filename"));
    EXPECT_EQ(print.Get("Output"), "LASER");
    EXPECT_EQ(print.Get("Delete"), "1");
    EXPECT_EQ(print.waitList, combine.id);
}

TEST_F(FormPath, TaskCodeBatchesHoldAThousandTasks) {
    for (int n : {1000, 1001}) {
        SCOPED_TRACE(n);
        vosk::fixtures::RunSql("DELETE FROM STaxTask");
        fs::remove_all(temp);
        AddManyTasks(n, "Q", "ACME", "CAQTR", "Client", "QtrTask");
        DispatchRun run = Run(Job({{"copyType", "Client"}, {"taskCode", "CAQTR"}, {"CollateForms", "1"}}));
        ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
        const std::vector<Child> forms = run.Of("QtrTask");
        ASSERT_EQ(forms.size(), n == 1000 ? 1u : 2u);
        const Texts firstKeys = TaskKeys(forms[0]);
        ASSERT_EQ(firstKeys.size(), 1000u);
        EXPECT_EQ(firstKeys.back(), "Q01000");
        for (const Child& c : forms) EXPECT_EQ(c.co, "");
        // The batch of the loop keeps the temporary file's own name; the last batch's ends "PDF".
        const std::string first = forms[0].Get("OutputFile");
        EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
        if (n == 1001) {
            EXPECT_EQ(TaskKeys(forms[1]), Texts{"Q01001"});
            const std::string last = forms[1].Get("OutputFile");
            EXPECT_EQ(last.substr(last.size() - 4), ".PDF");
            // Two output files: combined, then printed as a PDF.
            EXPECT_EQ(run.Classes().back(), "PrintDocuments.Net");
        } else {
            // One output file, not a PDF by its name: printed as it is, no combine.
            ASSERT_EQ(run.Classes(), (Texts{"QtrTask", "FileHandler"}));
            const Child& print = run.children[1];
            EXPECT_EQ(print.text, Block({{"Command", "Print"}, {"Input", first.c_str()}, {"Output", ""}, {"Delete", "0"},
                                         {"SourceRequired", ""}, {"PropertiesFile", ""}}));
            EXPECT_EQ(print.waitList, forms[0].id);
        }
        EXPECT_EQ(run.step.Texts("action").at(0), "Produce Task Code CAQTR");
        // What stays in the Temp folder is what the children read: no temporary file is left.
        for (const std::string& f : FilesIn(temp)) {
            const std::string path = temp + f;
            EXPECT_GT(fs::file_size(path), 0u) << f << " was left behind";
        }
    }
}

// PDF names: in "PDF_Path", the company, its own copy type, the period end and the tax code.
TEST_F(FormPath, PdfNamesCarryEachCompanysOwnCopyType) {
    AddTasks({"A1:ACME:CAQTR:Client:QtrTask", "B1:BETA:CAQTR:Agency:QtrTask"});
    const std::string pdfs = home.path() + "/pdf/";
    DispatchRun run = Run(Job({{"CollateForms", "1"}, {"PDF", "1"}, {"PDF_Path", pdfs.c_str()}, {"taxCode", "CASUI"},
                               {"TaskId0", "A1"}, {"TaskId1", "B1"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    ASSERT_EQ(run.Classes(), (Texts{"QtrTask", "QtrTask"})) << "PDF files stay: no print, and no package without reports";
    EXPECT_EQ(run.children[0].Get("OutputFile"), pdfs + "ACME_Client_20240331_CASUI.PDF");
    EXPECT_EQ(run.children[1].Get("OutputFile"), pdfs + "BETA_Agency_20240331_CASUI.PDF");
}

TEST_F(FormPath, TheReportJobsTellWhichPeriodsTheFilingCloses) {
    struct Case {
        const char* end;
        const char* qtr;
        const char* ann;
    };
    const Case cases[] = {{"03/31/2024", "1", "0"}, {"05/31/2024", "0", "0"}, {"06/30/2024", "1", "0"},
                          {"09/30/2024", "1", "0"}, {"12/31/2024", "1", "1"}};
    AddTasks({"A1:ACME:CAQTR:Client:QtrTask"});
    for (const Case& c : cases) {
        DispatchRun run = Run(Job({{"periodEnd", c.end}, {"includeReports", "1"}, {"TaskId0", "A1"}}));
        ASSERT_FALSE(run.children.empty()) << c.end;
        const Child& pre = run.children[0];
        EXPECT_EQ(pre.Get("TaxFilingMth"), "1") << c.end;
        EXPECT_EQ(pre.Get("TaxFilingQtr"), c.qtr) << c.end;
        EXPECT_EQ(pre.Get("TaxFilingAnn"), c.ann) << c.end;
        EXPECT_EQ(pre.Get("TaxFilingEnd"), c.end);
    }
}

class Collation : public DispatchWorld {};

// The documents portal: one package per company (A, B, A: A's package lists all its files once),
// each with its descriptor; the packages keep their files for the final combine, which waits for
// them as well and deletes the files last.
TEST_F(Collation, PackagesGoToThePortalWithTheirDescriptorsBeforeTheMasterFileIsPrinted) {
    AddTasks({"A1:A&B:CAQTR:Client:QtrTask", "B1:BETA:CAQTR:Client:QtrTask", "A2:A&B:NYQTR:Client:QtrTask"});
    DispatchRun run = Run(Job({{"copyType", "Client"}, {"DocumentsPortal", "1"}, {"includeReports", "1"},
                               {"printer", "LASER"}, {"TaskId0", "A1"}, {"TaskId1", "B1"}, {"TaskId2", "A2"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    const std::vector<Child> packages = run.Of("CombinePdfForms.Net");
    ASSERT_EQ(packages.size(), 3u);
    Texts forms;
    for (int i = 0; i < 9; ++i) forms.push_back(run.children[i].id);
    const Child &a = packages[0], &b = packages[1], &master = packages[2];
    EXPECT_EQ(a.co, "A&B");
    EXPECT_EQ(b.co, "BETA");
    EXPECT_EQ(a.Get("Filename"), portal + "A&B_20240331_Client_TaxPackage.pdf");
    EXPECT_EQ(a.Get("Desc"), "Creating documents portal file.");
    EXPECT_EQ(Lines(a.Get("PdfFileList")).size(), 6u) << "each of the company's files once";
    EXPECT_EQ(Lines(b.Get("PdfFileList")).size(), 3u);
    for (const Child* p : {&a, &b}) {
        EXPECT_EQ(p->Get("DeleteFiles"), "0") << "the final combine still reads them";
        EXPECT_EQ(WaitsFor(p->id), Sorted(forms));
    }
    Texts all = forms;
    all.push_back(a.id);
    all.push_back(b.id);
    EXPECT_EQ(WaitsFor(master.id), Sorted(all));
    EXPECT_EQ(master.Get("DeleteFiles"), "1");
    EXPECT_EQ(Lines(master.Get("PdfFileList")).size(), 9u);
    EXPECT_EQ(run.children.back().jobClass, "PrintDocuments.Net");
    EXPECT_EQ(run.children.back().waitList, master.id);

    // The descriptors: a golden text each, valid XML.
    Texts descriptors;
    for (const std::string& f : FilesIn(portal)) descriptors.push_back(ReadFile(portal + f));
    ASSERT_EQ(descriptors.size(), 2u);
    auto golden = [](const std::string& job, const std::string& coText) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Document JobID=\"" + job +
               "\"  DocumentVersion=\"1\">\n<Title>Tax Package for " + coText +
               " 20240331</Title>\n<OriginalFileName>" + coText +
               "_20240331_Client_TaxPackage.pdf</OriginalFileName>\n<Description>Tax package for period ending "
               "20240331.</Description>\n<CalendarID/>\n<IsActive>true</IsActive>\n<DocumentType>Tax</DocumentType>\n<Co>" +
               coText +
               "</Co>\n<EffectiveDate>03/31/2024</EffectiveDate>\n<ExpirationDate/>\n<PassCode/>\n<PeriodBegin>01/01/2024</"
               "PeriodBegin>\n<PeriodEnd>03/31/2024</PeriodEnd>\n<FolderName>Tax</FolderName>\n<LastChangeUser>Torvik</"
               "LastChangeUser>\n<DocumentAttributes>\n\t<DocumentAttribute>\n\t\t<AttributeName>Category</"
               "AttributeName>\n\t\t<AttributeValue>Tax Form</AttributeValue>\n\t</DocumentAttribute>\n\t<DocumentAttribute>\n"
               "\t\t<AttributeName>Copy Type</AttributeName>\n\t\t<AttributeValue>Client</AttributeValue>\n\t</"
               "DocumentAttribute>\n</DocumentAttributes>\n</Document>";
    };
    const Texts expected = {golden(a.id, "A&amp;B"), golden(b.id, "BETA")};
    std::sort(descriptors.begin(), descriptors.end());
    Texts sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(descriptors, sortedExpected);
    for (const std::string& f : FilesIn(portal)) {
        RunResult lint = RunProgram("/usr/bin/xmllint", {"--noout", portal + f}, home.path() + "/xmllint.out");
        EXPECT_EQ(lint.status, 0) << lint.output;
    }
}

TEST_F(Collation, WhereThePackagesGoAndWhatIsPrinted) {
    AddTasks({"A1:ACME:CAQTR:Client:QtrTask"});
    const std::string pdfs = home.path() + "/pdf/";
    {
        // PDF files in "PDF_Path": a package, no descriptor, nothing printed.
        DispatchRun run =
            Run(Job({{"PDF", "1"}, {"PDF_Path", pdfs.c_str()}, {"includeReports", "1"}, {"TaskId0", "A1"}}));
        EXPECT_EQ(run.step.code, 0);
        ASSERT_EQ(run.Classes(),
                  (Texts{"PayrollReportRunner", "QtrTask", "PayrollReportRunner", "CombinePdfForms.Net"}));
        EXPECT_EQ(run.children[3].Get("Filename"), pdfs + "ACME_20240331__TaxPackage.pdf");
        EXPECT_EQ(run.children[3].Get("DeleteFiles"), "1") << "no final combine reads them";
        EXPECT_TRUE(FilesIn(portal).empty());
    }
    {
        // Collated forms without reports: no package; the one output file is printed as it is.
        DispatchRun run = Run(Job({{"CollateForms", "1"}, {"DocumentsPortal", "1"}, {"TaskId0", "A1"}}));
        EXPECT_EQ(run.step.code, 0);
        ASSERT_EQ(run.Classes(), (Texts{"QtrTask", "PrintDocuments.Net"}));
        EXPECT_EQ(run.children[1].Get("Input"), run.children[0].Get("OutputFile"));
        EXPECT_EQ(run.children[1].waitList, run.children[0].id);
    }
    {
        // No portal folder: an error line, and the run goes on to print.
        vosk::fixtures::RunSql("INSERT INTO SFolder (folderName, path) VALUES ('ReportsPortal', '')");
        DispatchRun run = Run(Job({{"DocumentsPortal", "1"}, {"includeReports", "1"}, {"TaskId0", "A1"}}));
        EXPECT_EQ(run.step.Texts("error"), Texts{"Unable to access ReportsPortal Path for DocumentsPortal Exports."});
        EXPECT_EQ(run.step.code, 0);
        EXPECT_EQ(run.Classes().back(), "PrintDocuments.Net");
        EXPECT_EQ(run.Of("CombinePdfForms.Net").size(), 1u) << "only the final combine";

        // With PDF files in "PDF_Path" the package goes there instead, without a descriptor.
        DispatchRun pdfRun = Run(Job({{"DocumentsPortal", "1"}, {"PDF", "1"}, {"PDF_Path", pdfs.c_str()},
                                      {"includeReports", "1"}, {"TaskId0", "A1"}}));
        EXPECT_EQ(pdfRun.step.code, 0);
        ASSERT_EQ(pdfRun.Of("CombinePdfForms.Net").size(), 1u);
        EXPECT_EQ(pdfRun.Of("CombinePdfForms.Net")[0].Get("Filename"), pdfs + "ACME_20240331__TaxPackage.pdf");
        EXPECT_TRUE(pdfRun.Logged("item", "Collation for Company ACME"));
    }
}

}  // namespace
