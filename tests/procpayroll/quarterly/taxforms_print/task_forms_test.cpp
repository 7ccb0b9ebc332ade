// The quarterly task step's form path through the registered server: where each task's PDF
// goes, and the combine, print and .Net jobs that follow the tasks.
#include "tests/procpayroll/quarterly/taxforms_print/print_world.h"

namespace vosk::test::taxprint {
namespace {

// A queued job: its identifier, class, properties and the jobs it waits for.
struct Queued {
    std::string id, jobClass;
    CPropertiesBlock props;
    Texts after;
};
std::vector<Queued> Queue() {
    std::vector<Queued> out;
    CKVTDatabaseConnectionManager connection("Vosk", "Root");
    CKVTRecordset rs(connection.GetDatabase());
    rs.Open("SELECT CONVERT(varchar(40), job), jobClass, CONVERT(varchar(4000), properties) FROM SJob ORDER BY submitTime, job");
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CString id, cls, props;
        rs.GetFieldValue(short(0), id);
        rs.GetFieldValue(short(1), cls);
        rs.GetFieldValue(short(2), props);
        out.push_back({id.GetString(), cls.GetString(), CPropertiesBlock(props, 10, 0, 1), {}});
    }
    rs.Close();
    for (Queued& q : out) {
        CKVTRecordset deps(connection.GetDatabase());
        deps.Open(("SELECT CONVERT(varchar(40), dependent) FROM SJobDependent WHERE job = '" + q.id + "' ORDER BY dependent").c_str());
        for (; !deps.IsEOF(); deps.MoveNext()) {
            CString id;
            deps.GetFieldValue(short(0), id);
            q.after.push_back(id.GetString());
        }
        deps.Close();
        std::sort(q.after.begin(), q.after.end());
    }
    return out;
}

class TaskForms : public PrintWorld {
protected:
    void SetUp() override {
        PrintWorld::SetUp();
        out = dir + "/out/";
        std::filesystem::create_directories(out);
        // One page of one field, a text between double quotes: it fills as it stands.
        PrintDef("DE9", {{1, "\"Filled\"", 1000, 600}});
        Scheduled("DE9", "");
        Definition("CAQTR", "CASUI");
        Task("C1", "Client");
        Task("C2", "Client", "CAQTR", "Q", taxforms::Date(2024, 6, 30));
    }
    StepRun Run(std::initializer_list<std::pair<const char*, const char*>> props) {
        return RunStep("VoskProcPayroll.QtrTask", system.get(), "TST", Block(props));
    }
    std::string out;
};

TEST_F(TaskForms, PdfsGoToTheirFolderOrAreCombinedOrPrinted) {
    // PDF without collating: each task's PDF in "PDF_Path", no job after them.
    StepRun pdfs = Run({{"copyType", "Client"}, {"PDF", "1"}, {"PDF_Path", out.c_str()}, {"taskId0", "C1"}, {"taskId1", "C2"}});
    EXPECT_EQ(pdfs.code, 0) << testing::PrintToString(pdfs.Texts("error"));
    EXPECT_EQ(pdfs.Texts("error"), Texts{});
    EXPECT_EQ(FilesIn(out), (Texts{"TST_Client_20240331_CAQTR.PDF", "TST_Client_20240630_CAQTR.PDF"}));
    EXPECT_EQ(FilesIn(dir), Texts{}) << "no working file is left in the temporary folder";
    EXPECT_TRUE(Queue().empty());
    if (!Which("pdftotext").empty()) {
        EXPECT_EQ(PdfWords(out + "TST_Client_20240331_CAQTR.PDF").at(0).text, "Filled");
    }

    // Printing: one print job of the list of PDFs, after the last job (C2's .Net job).
    tasks["C2"]->Field("JobClass", _variant_t("QtrTask.Net"));
    StepRun printed = Run({{"copyType", "Client"}, {"printer", "LP1"}, {"taskId0", "C1"}, {"taskId1", "C2"}});
    EXPECT_EQ(printed.code, 0);
    std::vector<Queued> jobs = Queue();
    ASSERT_EQ(jobs.size(), 2u);
    const Queued& net = jobs[0].jobClass == "QtrTask.Net" ? jobs[0] : jobs[1];
    const Queued& print = jobs[0].jobClass == "QtrTask.Net" ? jobs[1] : jobs[0];
    EXPECT_EQ(print.jobClass, "PrintDocuments.Net");
    EXPECT_EQ(print.after, Texts{net.id});
    const std::string list = print.props.GetValue("InputList").GetString();
    std::istringstream listed(Slurp(list));
    std::string first, second;
    std::getline(listed, first);
    std::getline(listed, second);
    EXPECT_EQ(first.rfind(dir + "/TST_Client_20240331_CAQTR_", 0), 0u) << first;
    EXPECT_TRUE(std::filesystem::exists(first)) << "the printed task's PDF is made";
    EXPECT_EQ(second.rfind(dir + "/TST_Client_20240630_CAQTR_", 0), 0u) << "the .Net job's PDF is listed too";
}

TEST_F(TaskForms, DotNetTasksAreQueuedAndCombinedAfterThem) {
    tasks["C1"]->Field("JobClass", _variant_t("QtrTask.Net"));
    tasks["C2"]->Field("JobClass", _variant_t("QtrTask.Net"));
    StepRun combined = Run({{"copyType", "Client"}, {"CollateForms", "1"}, {"OutputFile", (out + "all.pdf").c_str()},
                            {"taskId0", "C1"}, {"taskId1", "C2"}});
    EXPECT_EQ(combined.code, 0);
    std::vector<Queued> jobs = Queue();
    ASSERT_EQ(jobs.size(), 3u);
    auto find = [&](const std::string& cls, const char* task) -> const Queued& {
        for (const Queued& q : jobs)
            if (q.jobClass == cls && (!task || std::string(q.props.GetValue("TaskId").GetString()) == task)) return q;
        ADD_FAILURE() << "no " << cls << " job";
        return jobs[0];
    };
    const Queued &first = find("QtrTask.Net", "C1"), &second = find("QtrTask.Net", "C2"),
                 &combine = find("CombinePdfForms.Net", nullptr);
    EXPECT_EQ(first.after, Texts{});
    EXPECT_EQ(second.after, Texts{first.id}) << "each .Net job after the one before";
    Texts both{first.id, second.id};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(combine.after, both) << "the combine job waits for every task's job";
    EXPECT_EQ(std::string(combine.props.GetValue("Filename").GetString()), out + "all.pdf");
    const std::string listed = Slurp(combine.props.GetValue("PdfFileList").GetString());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);
}

TEST_F(TaskForms, ADotNetTaskOfNoCopiesIsLeftOut) {
    Fake settings;
    settings.Field("ClientCopies", _variant_t(LONG(0)));
    copySettings = &settings;
    tasks["C1"]->Field("JobClass", _variant_t("QtrTask.Net"));
    StepRun none = Run({{"copyType", "Client"}, {"taskId0", "C1"}});
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(Queue().empty()) << "no .Net job, and no print job of an empty list";
}

}  // namespace
}  // namespace vosk::test::taxprint
