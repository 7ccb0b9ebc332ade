// What the e-file step writes from its specification's reports: the fixed outputs byte for byte,
// the keyed reports in batch folders, their zip archives, and the failures that leave no file of
// the run and no task done.
#include <algorithm>
#include <regex>

#include "tests/procpayroll/filing/efile/efile_world.h"

using namespace vosk::test;
using namespace vosk::test::efile;

namespace {

// A program that puts `body` in its file footer (company mode).
std::string Footer(const std::string& body) { return "Sub FileFooter(c)\n" + body + "\nEnd Sub\n"; }

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        if (pclose(p) != 0) out += "(failed)";
    }
    return out;
}

class EFileOutputs : public EFileWorld {
protected:
    Run File(const std::string& program, int batchSize = 0, int fileSize = 0, const std::string& batchArchive = "",
             const std::string& reportArchive = "") {
        AddSpec("CAEF", program, batchSize, fileSize, batchArchive, reportArchive);
        AddTask("T1", "TST");
        return Process(Job("CAEF", {"T1"}));
    }
    std::string reports() const { return dir + "/reports"; }
};

TEST_F(EFileOutputs, WritesTheFixedOutputsByteForByte) {
    std::ofstream(dir + "/efileB.txt") << "OLD";
    Run run = File(Footer(R"VBS(
  specHelper.SetReportData "OUTPUTFILE1", "H1" & vbCrLf & "D" & Chr(233) & vbLf
  specHelper.SetReportData "OUTPUTFILE1EXT", ".DAT"
  specHelper.SetReportData "OUTPUTFILE2", ""
  specHelper.SetReportData "TRANSMITTALFILE", "T"
  specHelper.SetReportData "MASTERTRANSMITTALDATAFILE", "M" & vbCrLf)VBS"));
    ASSERT_EQ(run.step.code, 0);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    // The extension replaces the name's last four characters; an empty report leaves its old file.
    EXPECT_EQ(ReadFile(dir + "/efile.DAT"), "H1\r\nD\xE9\n");
    EXPECT_EQ(ReadFile(dir + "/efileB.txt"), "OLD");
    EXPECT_EQ(ReadFile(dir + "/transmittal.txt"), "T");
    EXPECT_EQ(ReadFile(dir + "/mt.txt"), "M\r\n");
    EXPECT_EQ(FilesBelow(dir), (Texts{"efile.DAT", "efileB.txt", "mt.txt", "tasks.lst", "transmittal.txt"}));
    EXPECT_NE(std::find(run.Infos().begin(), run.Infos().end(), "Completed EFile job."), run.Infos().end());
}

TEST_F(EFileOutputs, GroupsTheKeyedReportsInBatchFoldersOfTheSpecificationsSize) {
    // Files of an earlier run in the folder the run writes to are replaced, not added to.
    fs::create_directories(reports() + "/X");
    std::ofstream(reports() + "/X/same.txt") << "STALE";
    std::ofstream(reports() + "/X/TRANSMITTAL_DATA.txt") << "STALE";
    Run run = File(Footer(R"VBS(
  Dim k, v
  v = Array("X", "X", "X", "Y")
  For k = 1 To 4
    specHelper.SetReportData "K" & k, "report " & k & vbCrLf
    specHelper.SetBatchKey "K" & k, v(k - 1)
    specHelper.SetReportData "K" & k & "TRANSMITTALFILE", "t" & k & vbCrLf
  Next
  specHelper.SetReportFileName "K1", "same.txt"
  specHelper.SetReportFileName "K2", "same.txt"
  specHelper.SetReportFileName "K3", "k3.txt"
  specHelper.SetReportData "K4EXT", "dat"
  specHelper.AddRelatedFile "K1", "rel", "r.txt", "related"
  specHelper.AddRelatedFile "K9", "", "never.txt", "x")VBS"),
                   2);
    ASSERT_EQ(run.step.code, 0);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    // K4 has no file name: a new GUID's, with its extension.
    Texts files = FilesBelow(reports());
    auto guid = std::find_if(files.begin(), files.end(), [](const std::string& f) {
        return std::regex_match(f, std::regex("Y/[0-9A-F-]{36}\\.dat"));
    });
    ASSERT_NE(guid, files.end());
    EXPECT_EQ(ReadFile(reports() + "/" + *guid), "report 4\r\n");
    files.erase(guid);
    EXPECT_EQ(files, (Texts{"X/TRANSMITTAL_DATA.txt", "X/rel/r.txt", "X/same.txt", "X_2/TRANSMITTAL_DATA.txt",
                            "X_2/k3.txt", "Y/TRANSMITTAL_DATA.txt"}));
    EXPECT_EQ(ReadFile(reports() + "/X/same.txt"), "report 1\r\nreport 2\r\n");
    EXPECT_EQ(ReadFile(reports() + "/X/TRANSMITTAL_DATA.txt"), "t1\r\nt2\r\n");
    EXPECT_EQ(ReadFile(reports() + "/X/rel/r.txt"), "related");
    EXPECT_EQ(ReadFile(reports() + "/X_2/k3.txt"), "report 3\r\n");
    Texts infos = run.Infos();
    auto count = [&](const std::string& t) { return std::count(infos.begin(), infos.end(), t); };
    EXPECT_EQ(count("Adding batch : X"), 2);
    EXPECT_EQ(count("Adding batch : Y"), 1);
    EXPECT_EQ(count("K3 is in batch X_2"), 1);
    EXPECT_EQ(count("K2 is in batch X"), 0);
    EXPECT_EQ(count("Related File Content Length: 7"), 1);
}

TEST_F(EFileOutputs, ZipsEachReportsFolderAndKeepsAFolderWhoseAddFailed) {
    // An archive that cannot be written: a folder stands where A2's would go.
    fs::create_directories(reports() + "/A/A2.zip");
    Run run = File(Footer(R"VBS(
  specHelper.SetReportData "R0", "r0"
  specHelper.SetReportData "A1", "a1"
  specHelper.SetBatchKey "A1", "A"
  specHelper.SetReportFileName "A1", "a1.txt"
  specHelper.SetReportData "A2", "a2"
  specHelper.SetBatchKey "A2", "A"
  specHelper.SetReportFileName "A2", "a2.txt"
  specHelper.SetReportFileName "R0", "r0.txt")VBS"),
                   0, 1, "keep", "ZIP");
    ASSERT_EQ(run.step.code, 0);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    EXPECT_EQ(FilesBelow(reports()), (Texts{"A/A1.zip", "A/A2/a2.txt", "R0.zip"}));
    for (const char* archive : {"/A/A1.zip", "/R0.zip"})
        EXPECT_NE(Shell("unzip -t '" + reports() + archive + "'").find("No errors detected"), std::string::npos);
    EXPECT_EQ(Shell("unzip -Z1 '" + reports() + "/A/A1.zip'"), "a1.txt\n");
    EXPECT_EQ(Shell("unzip -Z1 '" + reports() + "/R0.zip'"), "r0.txt\n");
    EXPECT_TRUE(fs::is_directory(reports()));
    Texts infos = run.Infos();
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Deleting Directory: " + reports() + "/A/A1."), infos.end());
    bool failureLogged = std::any_of(infos.begin(), infos.end(), [&](const std::string& t) {
        return t.rfind("Unable to open the archive " + reports() + "/A/A2.zip", 0) == 0;
    });
    EXPECT_TRUE(failureLogged);
}

TEST_F(EFileOutputs, ZipsBatchFoldersButNeverTheRootDirectory) {
    Run run = File(Footer(R"VBS(
  specHelper.SetReportData "R0", "r0"
  specHelper.SetReportFileName "R0", "r0.txt"
  specHelper.SetReportData "B1", "b1"
  specHelper.SetBatchKey "B1", "B"
  specHelper.SetReportFileName "B1", "b1.txt")VBS"),
                   0, 1, "zip", "");
    ASSERT_EQ(run.step.code, 0);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    // The report in the root keeps its folder there; the batch folder B went into its archive.
    EXPECT_EQ(FilesBelow(reports()), (Texts{"B.zip", "R0/r0.txt"}));
    EXPECT_EQ(Shell("unzip -Z1 '" + reports() + "/B.zip'"), "B1/b1.txt\n");
}

// A failure of the specification or of a file fails the job once, leaves no file of the run and
// marks no task.
TEST_F(EFileOutputs, AFailedFilingLeavesNoFileAndNoTaskDone) {
    struct Case {
        const char* what;
        std::string program;
        Texts errors;
        std::function<void(CPropertiesBlock&)> change = nullptr;
    };
    const Case cases[] = {
        {"output file 1 cannot be written",
         Footer("specHelper.SetReportData \"TRANSMITTALFILE\", \"T\"\n"
                "specHelper.SetReportData \"OUTPUTFILE1\", \"ONE\""),
         {"Unable to write to report file, '/dev/full'. Error code 28"},
         [](CPropertiesBlock& b) { b.SetAt("OutputFilename1", "/dev/full"); }},
        {"a step of the specification fails",
         "Sub FileHeader(c)\nspecHelper.SetReportData \"OUTPUTFILE1\", \"x\"\nx = 1 / 0\nEnd Sub\n",
         {"Script error in FileHeader: Division by zero (Line 3, column 1: x = 1 / 0) (0x80020101)"}},
        {"a report file outside its folder",
         Footer("specHelper.SetReportData \"OUTPUTFILE1\", \"ONE\"\n"
                "specHelper.SetReportData \"K\", \"k\"\nspecHelper.SetReportFileName \"K\", \"../../evil.txt\""),
         {"The specification names a report file outside its folder: '../../evil.txt'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vosk::fixtures::RunSql("DELETE FROM SSpec");
        AddSpec("CAEF", c.program, 1, 1);
        tasks.clear();
        AddTask("T1", "TST");
        CPropertiesBlock job = Job("CAEF", {"T1"});
        if (c.change) c.change(job);
        Run run = Process(job);
        EXPECT_EQ(run.step.hr, S_OK);
        EXPECT_EQ(run.step.Texts("error"), c.errors);
        EXPECT_EQ(run.results, 1);
        EXPECT_EQ(run.step.code, -1);
        EXPECT_TRUE(actions.empty());
        EXPECT_EQ(TaskStates(), Texts{"T1:Ready:"});
        EXPECT_EQ(FilesBelow(dir), Texts{"tasks.lst"});
    }
}

// Every file stands whole under its name or not at all: the run writes beside the names and
// renames at the end, so a run that fails leaves an earlier run's files as they were, and a
// staging file a killed run left is cleared by the next run.
TEST_F(EFileOutputs, FilesArePutInPlaceWholeAndADeadRunsStagingGoes) {
    std::ofstream(dir + "/efile.txt") << "EARLIER";
    std::ofstream(dir + "/efile.txt.vosk-part") << "HALF OF A KILLED RUN";
    std::ofstream(dir + "/transmittal.txt.vosk-part") << "HALF";
    Run failed = File(Footer("specHelper.SetReportData \"OUTPUTFILE1\", \"NEW\"\nx = 1 / 0"));
    EXPECT_EQ(failed.step.code, -1);
    EXPECT_EQ(ReadFile(dir + "/efile.txt"), "EARLIER");
    EXPECT_EQ(FilesBelow(dir), (Texts{"efile.txt", "tasks.lst"}));

    std::ofstream(dir + "/efile.txt.vosk-part") << "HALF OF A KILLED RUN";
    vosk::fixtures::RunSql("DELETE FROM SSpec");
    tasks.clear();
    Run run = File(Footer("specHelper.SetReportData \"OUTPUTFILE1\", \"NEW\"\n"
                          "specHelper.SetReportData \"TRANSMITTALFILE\", \"T\""));
    ASSERT_EQ(run.step.code, 0) << ::testing::PrintToString(run.step.Texts("error"));
    EXPECT_EQ(ReadFile(dir + "/efile.txt"), "NEW");
    EXPECT_EQ(ReadFile(dir + "/transmittal.txt"), "T");
    EXPECT_EQ(FilesBelow(dir), (Texts{"efile.txt", "tasks.lst", "transmittal.txt"}));
}

TEST_F(EFileOutputs, AMissingSpecificationFailsTheJob) {
    AddTask("T1", "TST");
    Run run = Process(Job("CAEF", {"T1"}));
    EXPECT_EQ(run.step.code, -1);
    EXPECT_EQ(run.results, 1);
    const Texts errors = run.step.Texts("error");
    ASSERT_EQ(errors.size(), 6u);  // two probes and the run, each naming the specification
    EXPECT_EQ(errors[4], "Cannot find specification for E-File job 'CAEF'.");
    EXPECT_EQ(errors[5], "There is no EFILE specification 'CAEF' in force on 03/31/2024.");
    EXPECT_EQ(TaskStates(), Texts{"T1:Ready:"});
    EXPECT_TRUE(actions.empty());
}

}  // namespace
