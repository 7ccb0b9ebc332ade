// The job system's own "FileHandler" step: a file handed to the print spooler (a stand-in `lp` in
// PATH that notes its arguments) when its printer has a print queue, removed only after a good
// print; otherwise the job says where the file is. The tests stop at the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/jobs/FileHandler.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"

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

class FileHandler : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::RunSql(
            "INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('LASER', 'Office laser', "
            "'office-laser')\n"
            "INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('FILES', 'Kept as PDF', 'pdf')\n"
            "INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('NONE', 'No queue', NULL)");
        bin = home.path() + "/bin";
        fs::create_directories(bin);
        calls = home.path() + "/lp-calls.txt";
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
        file = home.path() + "/W2REPORT.6559.pcl";
        std::ofstream(file) << "\x1b" "Ebytes\f\x1b" "E";
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    // A stand-in spooler: notes each argument on a line of lp-calls.txt, then runs `then`.
    void StandInLp(const std::string& then) {
        const std::string lp = bin + "/lp";
        std::ofstream(lp) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls + "'; done\n" + then +
                                 "\n";
        ::chmod(lp.c_str(), 0755);
    }

    struct Result {
        RunOutcome outcome;
        std::vector<ProgressEvent> events;
        Texts Of(const char* kind) const {
            Texts texts;
            for (const auto& e : events)
                if (e.kind == kind) texts.push_back(e.text);
            return texts;
        }
    };
    Result Run(std::initializer_list<std::pair<const char*, std::string>> values) {
        CPropertiesBlock block;
        for (const auto& [k, v] : values) block.SetAt(k, v.c_str());
        Progress* p = Progress::Create();
        RunRequest request;
        request.progId = kFileHandlerProgId;
        request.properties = static_cast<const char*>(block.Pack());
        Result r;
        r.outcome = RunJob(request, p);
        r.events = p->Events();
        p->Release();
        return r;
    }

    vosk::fixtures::TestHome home;
    std::string bin, calls, oldPath, file;
};

TEST_F(FileHandler, WithoutAPrintQueueTheJobCompletesAndSaysWhereTheFileIs) {
    StandInLp("exit 0");
    struct Case {
        const char* printer;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"", "No printer was named: nothing was printed; the file is " + file},
        {"NOSUCH", "No print queue is configured for the printer \"NOSUCH\": nothing was printed; the file is " + file},
        {"FILES", "No print queue is configured for the printer \"FILES\": nothing was printed; the file is " + file},
        {"NONE", "No print queue is configured for the printer \"NONE\": nothing was printed; the file is " + file},
    };
    for (const Case& c : cases) {
        Result r = Run({{"Command", "Print"}, {"Input", file}, {"Output", c.printer}, {"Delete", "1"}});
        EXPECT_TRUE(r.outcome.ok) << c.printer << r.outcome.message;
        EXPECT_EQ(r.Of("info"), Texts{c.says}) << c.printer;
        EXPECT_TRUE(fs::exists(file)) << c.printer;
    }
    EXPECT_FALSE(fs::exists(calls)) << "lp was called";
}

TEST_F(FileHandler, PrintsThroughTheSpoolerAndDeletesOnlyAfterAGoodPrint) {
    StandInLp("echo 'request id is office-laser-7 (1 file(s))'; exit 0");
    Result r = Run({{"Command", "print"}, {"Input", file}, {"Output", "LASER"}, {"Delete", "1"}, {"SourceRequired", ""}});
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message;
    EXPECT_EQ(Slurp(calls), "-d\noffice-laser\n-o\nraw\n" + file + "\n") << "PCL goes raw";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(r.Of("info"), (Texts{"Printed " + file + " on office-laser (printer LASER): request id is office-laser-7 (1 file(s))",
                                   "Deleted " + file}));

    // A PDF is printed as a document; without "Delete" "1" it stays.
    fs::remove(calls);
    const std::string pdf = home.path() + "/-report.pdf";
    std::ofstream(pdf) << "%PDF-1.4";
    r = Run({{"Command", "Print"}, {"Input", pdf}, {"Output", "LASER"}, {"Delete", "0"}});
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message;
    EXPECT_EQ(Slurp(calls), "-d\noffice-laser\n" + pdf + "\n");
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_EQ(PrintArguments("q", "-x.pcl"), (Texts{"-d", "q", "-o", "raw", "./-x.pcl"})) << "never read as an option";
}

// A failing spooler fails the job in its own words, and the file is never deleted.
TEST_F(FileHandler, AFailedPrintFailsTheJobAndKeepsTheFile) {
    struct Case {
        const char* what;
        std::string lp;
        std::string timeLimit;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a status", "echo 'lp: The printer or class does not exist.' >&2; exit 3", "",
         "lp ended with status 3: lp: The printer or class does not exist.; " + file + " was not printed and stays"},
        {"a signal", "kill -9 $$", "", "lp was ended by signal 9; " + file + " was not printed and stays"},
        {"past the time limit", "sleep 30", "1",
         "lp did not end within 1 seconds and was stopped; " + file + " may not have been printed and stays"},
    };
    for (const Case& c : cases) {
        StandInLp(c.lp);
        auto start = std::chrono::steady_clock::now();
        Result r = Run({{"Command", "Print"}, {"Input", file}, {"Output", "LASER"}, {"Delete", "1"}, {"TimeLimit", c.timeLimit}});
        EXPECT_FALSE(r.outcome.ok) << c.what;
        EXPECT_EQ(r.Of("error"), Texts{c.error}) << c.what;
        EXPECT_TRUE(fs::exists(file)) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
    }
}

TEST_F(FileHandler, WhatTheJobRefuses) {
    StandInLp("exit 0");
    const std::string missing = home.path() + "/gone.pcl";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> props;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"another command", {{"Command", "Rename"}, {"Input", file}}, "The file handler has no command \"Rename\""},
        {"no file", {{"Command", "Print"}}, "The job names no file to print (Input)"},
        {"a missing file", {{"Command", "Print"}, {"Input", missing}, {"Output", "LASER"}},
         "The file to print does not exist: " + missing},
    };
    for (const Case& c : cases) {
        CPropertiesBlock block;
        for (const auto& [k, v] : c.props) block.SetAt(k, v.c_str());
        Progress* p = Progress::Create();
        RunRequest request;
        request.progId = kFileHandlerProgId;
        request.properties = static_cast<const char*>(block.Pack());
        RunOutcome outcome = RunJob(request, p);
        Texts errors;
        for (const auto& e : p->Events())
            if (e.kind == "error") errors.push_back(e.text);
        p->Release();
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(errors, Texts{c.error}) << c.what;
    }
    // No spooler installed: the job fails rather than pretend it printed.
    fs::remove(bin + "/lp");
    setenv("PATH", bin.c_str(), 1);
    Result r = Run({{"Command", "Print"}, {"Input", file}, {"Output", "LASER"}, {"Delete", "1"}});
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_EQ(r.Of("error"), Texts{"The print spooler command lp is not installed: " + file + " was not printed"});
    EXPECT_TRUE(fs::exists(file));
}

// The job class is in the system's list, so a queued "FileHandler" job runs this step.
TEST_F(FileHandler, TheJobClassNamesThisStep) {
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT progId FROM SJobClass WHERE jobClass = 'FileHandler'"),
              kFileHandlerProgId);
}

}  // namespace
}  // namespace vosk::jobs
