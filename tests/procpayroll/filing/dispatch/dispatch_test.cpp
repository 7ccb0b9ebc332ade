// The filing dispatcher through the registered server: its choice of tasks and of path, package
// mode's child dispatchers, the rule that sends long child blocks through a file, and the e-file
// path's file jobs, day sequence, file names, task lists and master transmittal.
#include <thread>

#include "outside/kvtmisc/dblock.h"
#include "tests/procpayroll/filing/dispatch/dispatch_world.h"

using namespace vosk::test;
using namespace vosk::test::dispatch;

namespace {

class Dispatcher : public DispatchWorld {};

TEST_F(Dispatcher, PackageModeQueuesAChildDispatcherForEachCopyTypeInTheOrderTheyAppear) {
    AddTasks({"T1:ACME:CAEF:EFile:EFile", "T2:ACME:CAPAY:Payment:QtrTask", "T3:BETA:CAEF:EFile:EFile"});
    CPropertiesBlock job = Job({{"Mode", "Packages"}, {"CollateForms", "0"}});
    DispatchRun run = Run(job, "ACME");
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    EXPECT_EQ(run.step.code, 0);
    EXPECT_EQ(run.Classes(), (Texts{"FilingDispatch", "FilingDispatch"})) << "nothing else is queued";
    EXPECT_EQ(run.children[0].Get("copyType"), "EFile");
    EXPECT_EQ(run.children[1].Get("copyType"), "Payment");
    for (const Child& c : run.children) {
        EXPECT_EQ(c.co, "ACME");
        EXPECT_EQ(c.waitList, "");
        // The job's own keys reach the child as they were, the forced ones too.
        EXPECT_EQ(c.Get("preparer"), "BUREAU");
        EXPECT_EQ(c.Get("CollateForms"), "0");
        EXPECT_EQ(c.Get("Mode"), "Packages");
    }
    EXPECT_EQ(run.step.Texts("item"), Texts{"Finished"});
    const Texts infos = run.Infos();
    EXPECT_EQ(Texts(infos.begin() + 1, infos.end()),
              (Texts{"Running in Package Mode", "Loading Tasks...", "... Done", "Checking Copy Types...", "... Done",
                     "Submitting child FilingDispatch jobs..."}));

    // With one copy type among the tasks the run takes it and files them itself.
    DispatchRun one = Run(job, "BETA");
    EXPECT_EQ(one.step.code, 0);
    ASSERT_EQ(one.Classes(), (Texts{"EFile", "ReportPrint"}));
    EXPECT_EQ(Lines(one.children[0].Get("TaskListFile")), Texts{"T3"});

    // Company/copy-type pairs choose the package's tasks.
    AddTasks({"T4:ACME:CAEF:EFile:EFile"});
    CPropertiesBlock paired = Job({{"Mode", "Packages"}, {"Co0", "ACME"}, {"Copy0", "EFile"}});
    DispatchRun pairs = Run(paired, "");
    ASSERT_EQ(pairs.Classes(), (Texts{"EFile", "ReportPrint"}));
    EXPECT_EQ(Lines(pairs.children[0].Get("TaskListFile")), (Texts{"T1", "T4"}));
}

// Every numbered key is read, past a company/copy-type pair; named tasks are filed in their
// order without a selection of their own.
TEST_F(Dispatcher, NamedTasksAreFiledInTheirOrderAndEveryNumberedKeyIsRead) {
    AddTasks({"K1:ACME:CAQTR:MagMedia:QtrMagMedia", "K2:BETA:CAQTR:MagMedia:QtrMagMedia",
              "K3:ACME:CAQTR:MagMedia:QtrMagMedia", "K4:GAMMA:CAQTR:MagMedia:QtrMagMedia",
              "K5:ACME:CAQTR:MagMedia:QtrMagMedia", "K6:ACME:CAQTR:MagMedia:QtrMagMedia"});
    DispatchRun run = Run(Job({{"copyType", "MagMedia"}, {"TaskId0", "K5"}, {"TaskId1", "K2"}, {"Co1", "ACME"},
                               {"Copy1", "MagMedia"}, {"TaskId2", "K4"}, {"TaskId3", "K1"}, {"TaskId4", "K3"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    for (const std::string& info : run.Infos()) EXPECT_EQ(info.find("Found "), std::string::npos) << info;
    ASSERT_EQ(run.Classes(), (Texts{"QtrMagMedia", "ReportPrint"}));
    EXPECT_EQ(Lines(run.children[0].Get("TaskListFile")), (Texts{"K5", "K2", "K4", "K1", "K3"}));
}

TEST_F(Dispatcher, ModeCopyTypeAndResetAreComparedExactly) {
    AddTasks({"R1:ACME:CAEF:EFile:EFile", "R2:ACME:CAEF:EFile:EFile:Reset Active",
              "R3:ACME:CAEF:EFile:EFile:reset by hand", "R4:ACME:CAQTR:Client:QtrTask"});
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        Texts classes;
        Texts tasks;  // of the first child
    };
    const std::vector<Case> cases = {
        {"EFile takes the e-file path; a lower-case reset is no reset",
         {{"copyType", "EFile"}},
         {"EFile", "ReportPrint"},
         {"R1", "R3"}},
        {"\"packages\" is normal mode", {{"copyType", "EFile"}, {"Mode", "packages"}}, {"EFile", "ReportPrint"}, {"R1", "R3"}},
        // The task selection takes "efile" for "EFile": the e-file tasks would go down the form path,
        // where nothing files them. A copy type that is a known one but for its letter case is refused.
        {"\"efile\" is refused", {{"copyType", "efile"}}, {}, {}},
        {"\"MAGMEDIA\" is refused", {{"copyType", "MAGMEDIA"}, {"TaskId0", "R4"}}, {}, {}},
    };
    for (const Case& c : cases) {
        CPropertiesBlock job = Job({});
        for (const auto& [k, v] : c.keys) job.SetAt(k, v);
        DispatchRun run = Run(job, "ACME");
        const bool refused = c.classes.empty();
        EXPECT_EQ(run.step.code, refused ? -1 : 0) << c.what;
        if (refused) {
            const std::string copyType = job.GetValue("copyType").GetString();
            const std::string known = copyType == "efile" ? "EFile" : "MagMedia";
            EXPECT_EQ(run.step.Texts("error"),
                      Texts{"The copy type \"" + copyType + "\" is not one the dispatcher knows: copy types are written "
                            "exactly, as \"" + known + "\". Nothing was queued."})
                << c.what;
        }
        EXPECT_FALSE(run.Logged("info", "Running in Package Mode")) << c.what;
        ASSERT_EQ(run.Classes(), c.classes) << c.what;
        if (!c.tasks.empty()) {
            EXPECT_EQ(Lines(run.children[0].Get("TaskListFile")), c.tasks) << c.what;
        }
    }
}

// A child's block of 4,999 characters travels inline; from 5,000 on it lies in a Temp file that
// the child's only key names, and the file holds the whole block.
TEST_F(Dispatcher, LongChildBlocksTravelInAPropertiesFile) {
    AddTasks({"P1:ACME:CAEF:EFile:EFile", "P2:ACME:CAPAY:Payment:QtrTask"});
    for (int length : {4999, 5000}) {
        SCOPED_TRACE(length);
        CPropertiesBlock job = Job({{"Mode", "Packages"}, {"Note", ""}});
        // The first child's block: the job's with its copy type and an empty properties file.
        auto childLength = [&](const CPropertiesBlock& b) {
            CPropertiesBlock child(b.Pack(), 10, 0, 1);
            child.SetAt("copyType", "EFile");
            child.SetAt("PropertiesFile", "");
            return child.Pack().GetLength();
        };
        job.SetAt("Note", std::string(length - childLength(job), 'x').c_str());
        ASSERT_EQ(childLength(job), length);
        DispatchRun run = Run(job, "ACME");
        ASSERT_EQ(run.step.code, 0);
        ASSERT_EQ(run.children.size(), 2u);
        const Child& first = run.children[0];
        CPropertiesBlock expected(job.Pack(), 10, 0, 1);
        expected.SetAt("copyType", "EFile");
        expected.SetAt("PropertiesFile", "");
        if (length < 5000) {
            EXPECT_EQ(first.text, static_cast<const char*>(expected.Pack()));
        } else {
            CPropertiesBlock pointer(first.text.c_str(), 10, 0, 1);
            ASSERT_EQ(pointer.GetCount(), 1);
            const std::string file = Value(first.text, "PropertiesFile");
            EXPECT_EQ(file.substr(0, temp.size()), temp);
            EXPECT_EQ(ReadFile(file), static_cast<const char*>(expected.Pack()));
        }
        // The child dispatcher reads its whole block back, and files its one copy type.
        DispatchRun child = Run(CPropertiesBlock(first.text.c_str(), 10, 0, 1), "ACME");
        EXPECT_EQ(child.step.code, 0);
        ASSERT_FALSE(child.Infos().empty());
        EXPECT_EQ(child.Infos()[0], static_cast<const char*>(expected.Pack()));
        EXPECT_EQ(child.Classes(), (Texts{"EFile", "ReportPrint"}));
    }
    // A long block whose file cannot be saved (a plain file stands where Temp should be): the
    // two lines, no child queued, a failed run.
    const std::string tempFolder = temp.substr(0, temp.size() - 1);
    fs::remove_all(tempFolder);
    std::ofstream(tempFolder) << "not a folder";
    CPropertiesBlock job = Job({{"Mode", "Packages"}, {"Note", std::string(5000, 'x').c_str()}});
    DispatchRun run = Run(job, "ACME");
    EXPECT_EQ(run.step.code, -1);
    ASSERT_EQ(run.step.Texts("error").size(), 2u);
    EXPECT_EQ(run.step.Texts("error")[0], "Failed to save job properties file.");
    EXPECT_TRUE(run.children.empty());
    fs::remove(tempFolder);
}

// The e-file path: one file job per task code and job class, named after the day's free
// sequence number, each with its task list; the master transmittal over their data files.
TEST_F(Dispatcher, FileJobsTakeTheDaysNextSequenceNumberAndNameTheirFiles) {
    AddTasks({"E1:ACME:CAQTR:MagMedia:QtrMagMedia", "E2:BETA:CAQTR:MagMedia:QtrMagMedia",
              "E3:ACME:NYQTR:MagMedia:QtrMagMedia", "E4:ACME:CAQTR:MagMedia:EFile",
              "E5:GAMMA:CAQTR:MagMedia:QtrMagMedia:Reset"});
    fs::create_directories(efile);
    for (int k = 0; k < 4; ++k) std::ofstream(efile + "FilingDispatch-240410-" + std::to_string(k) + ".log") << "taken";
    DispatchRun run = Run(Job({{"copyType", "MagMedia"}, {"printer", "LASER"}, {"taskCode", "X"}, {"TaskId0", "E1"},
                               {"TaskId1", "E3"}, {"TaskId2", "E2"}, {"TaskId3", "E4"}, {"TaskId4", "E5"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    EXPECT_EQ(run.step.Texts("warning"), Texts{});
    EXPECT_EQ(Lines(efile + "FilingDispatch-240410-4.log"),
              (Texts{"This is a temporary file produced by the FilingDispatch Job.",
                     "This file should not be deleted until AFTER 04/10/24",
                     "or MagMedia or EFiles may be inadvertently overwritten."}));
    EXPECT_TRUE(fs::is_directory(efile + "2024-03-31"));
    ASSERT_EQ(run.Classes(), (Texts{"QtrMagMedia", "QtrMagMedia", "EFile", "ReportPrint"}));
    EXPECT_EQ(run.step.Texts("action"), (Texts{"3 file jobs to be submitted", "Assigning filenames..."}));

    // CAQTR's wage-file job, NYQTR's, and CAQTR's e-file job, which takes the suffix "-1".
    const std::string dated = efile + "2024-03-31/";
    struct Expect {
        std::string stem, tempStem, cls;
        Texts tasks;
    };
    const Expect expected[] = {{dated + "CAQTR-2404105", temp + "CAQTR-2404105", "QtrMagMedia", {"E1", "E2"}},
                               {dated + "NYQTR-2404105", temp + "NYQTR-2404105", "QtrMagMedia", {"E3"}},
                               {dated + "CAQTR-2404105-1", temp + "CAQTR-2404105-1", "EFile", {"E4"}}};
    for (int i = 0; i < 3; ++i) {
        const Child& c = run.children[i];
        const Expect& e = expected[i];
        SCOPED_TRACE(e.stem);
        EXPECT_EQ(c.co, "");
        EXPECT_EQ(c.waitList, "");
        EXPECT_EQ(c.Get("OutputFilename1"), e.stem + ".DAT");
        EXPECT_EQ(c.Get("OutputFilename2"), e.stem + "B.DAT");
        EXPECT_EQ(c.Get("OutputFilename10"), e.stem + "J.DAT");
        EXPECT_EQ(c.Get("TransmittalFilename"), e.stem + "-transmittal.txt");
        EXPECT_EQ(c.Get("DumpFilename"), e.stem + "-dump.txt");
        EXPECT_EQ(c.Get("MTDataFilename"), e.tempStem + "-MT.DAT");
        EXPECT_EQ(c.Get("TaskListFile"), e.tempStem + "-TL.DAT");
        EXPECT_EQ(c.Get("RootDirectory"), dated);
        EXPECT_EQ(c.Get("taskCode"), e.stem.substr(dated.size(), 5));
        EXPECT_EQ(c.Get("preparer"), "BUREAU") << "the job's other keys reach the child";
        EXPECT_EQ(c.Get("PropertiesFile"), "");
        EXPECT_EQ(Lines(c.Get("TaskListFile")), e.tasks);
    }

    // The master transmittal report: the list of the jobs' data files, after the jobs.
    const Child& report = run.children[3];
    EXPECT_EQ(report.Get("Report"), "MasterTransmittal");
    EXPECT_EQ(report.Get("Printer"), "LASER");
    EXPECT_EQ(report.Get("ReportDate"), "03/31/2024");
    EXPECT_EQ(report.waitList, run.children[0].id + "," + run.children[1].id + "," + run.children[2].id);
    EXPECT_EQ(WaitsFor(report.id).size(), 3u);
    const std::string list = Value(report.Get("Parameters"), "InFile");
    EXPECT_EQ(Lines(list), (Texts{temp + "CAQTR-2404105-MT.DAT", temp + "NYQTR-2404105-MT.DAT",
                                  temp + "CAQTR-2404105-1-MT.DAT"}));
    EXPECT_TRUE(run.Logged("info", "  report found and submitted to printer LASER"));
}

TEST_F(Dispatcher, TenThousandTasksOfOneCodeAndClassMakeJobsOf9999And1) {
    AddManyTasks(10000, "M", "ACME", "CAQTR", "MagMedia", "QtrMagMedia");
    DispatchRun run = Run(Job({{"copyType", "MagMedia"}}));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    EXPECT_TRUE(run.Logged("info", "Found 10000 Tasks."));
    ASSERT_EQ(run.Classes(), (Texts{"QtrMagMedia", "QtrMagMedia", "ReportPrint"}));
    const Texts first = Lines(run.children[0].Get("TaskListFile"));
    const Texts second = Lines(run.children[1].Get("TaskListFile"));
    ASSERT_EQ(first.size(), 9999u);
    EXPECT_EQ(first.front(), "M00001");
    EXPECT_EQ(first.back(), "M09999");
    EXPECT_EQ(second, Texts{"M10000"});
    EXPECT_EQ(run.children[1].Get("OutputFilename1"), efile + "2024-03-31/CAQTR-2404101-1.DAT");
}

// The day's numbers are taken one at a time: two dispatchers started together get two.
TEST_F(Dispatcher, TwoDispatchersAtOnceTakeTwoSequenceNumbers) {
    AddTasks({"S1:ACME:CAQTR:MagMedia:QtrMagMedia"});
    std::vector<DispatchRun> runs(2);
    {
        std::thread other([&] { runs[1] = Run(Job({{"copyType", "MagMedia"}})); });
        runs[0] = Run(Job({{"copyType", "MagMedia"}}));
        other.join();
    }
    Texts names;
    for (const DispatchRun& r : runs) {
        ASSERT_EQ(r.step.code, 0) << ::testing::PrintToString(r.step.Texts("error"));
        names.push_back(r.children.at(0).Get("OutputFilename1"));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Texts{efile + "2024-03-31/CAQTR-2404101.DAT", efile + "2024-03-31/CAQTR-2404102.DAT"}));
    EXPECT_EQ(FilesIn(efile), (Texts{"2024-03-31", "FilingDispatch-240410-0.log", "FilingDispatch-240410-1.log"}));
}

// What ends the e-file path with two error lines and Goodbye(-1), and what it passes over.
TEST_F(Dispatcher, TheEFilePathsFailuresAndWhatItGoesOnAfter) {
    AddTasks({"F1:ACME:CAQTR:MagMedia:QtrMagMedia"});
    vosk::fixtures::RunSql(
        "INSERT INTO SSetting (name, numberValue) VALUES ('AcquireLockTimeoutTries', 1)\n"
        "INSERT INTO SSetting (name, numberValue) VALUES ('LockRetrySeconds', 1)");
    const std::string help = "Please verify that the Torvik EFile directory is setup correctly and is not full.";
    {
        // Another run holds the lock: no number is taken.
        CKVTDatabaseLockResource held("Vosk", "FilingDispatch");
        ASSERT_TRUE(held.Lock(1, 0));
        DispatchRun run = Run(Job({{"copyType", "MagMedia"}}));
        EXPECT_EQ(run.step.code, -1);
        EXPECT_EQ(run.step.Texts("error"), (Texts{"Unable to secure a sequence file for EFile production.", help}));
        EXPECT_TRUE(run.children.empty());
        EXPECT_FALSE(fs::exists(efile + "FilingDispatch-240410-0.log"));
    }
    {
        // Every number of the day is taken.
        fs::create_directories(efile);
        for (int k = 0; k < 9999; ++k) std::ofstream(efile + "FilingDispatch-240410-" + std::to_string(k) + ".log");
        DispatchRun run = Run(Job({{"copyType", "MagMedia"}}));
        EXPECT_EQ(run.step.code, -1);
        EXPECT_EQ(run.step.Texts("error"), (Texts{"Unable to secure a sequence file for EFile production.", help}));
        EXPECT_TRUE(run.children.empty());
        fs::remove_all(efile);
    }
    {
        // A task list that cannot be made: a folder stands in its place.
        fs::create_directories(temp + "CAQTR-2404101-TL.DAT");
        DispatchRun run = Run(Job({{"copyType", "MagMedia"}}));
        EXPECT_EQ(run.step.code, -1);
        EXPECT_EQ(run.step.Texts("error"),
                  (Texts{"Unable to open task list file " + temp + "CAQTR-2404101-TL.DAT for EFile production.",
                         "Please verify that the Corvanta temp directory is setup correctly and is not full."}));
        EXPECT_TRUE(run.children.empty());
        fs::remove_all(temp + "CAQTR-2404101-TL.DAT");
    }
    {
        // No task left and no master transmittal report: the number is still taken, the list is
        // empty and the run ends well.
        vosk::fixtures::RunSql("UPDATE STaxTask SET status = 'Reset'\nDELETE FROM SReportDef");
        DispatchRun run = Run(Job({{"copyType", "MagMedia"}}));
        EXPECT_EQ(run.step.code, 0);
        EXPECT_EQ(run.step.Texts("action").at(0), "0 file jobs to be submitted");
        EXPECT_TRUE(run.children.empty());
        EXPECT_TRUE(fs::exists(efile + "FilingDispatch-240410-1.log"));
        EXPECT_TRUE(run.Logged("info", "  report not found, look in the EFile directory for output files"));
        EXPECT_EQ(run.step.Texts("item"), Texts{"Finished"});
    }
}

}  // namespace
