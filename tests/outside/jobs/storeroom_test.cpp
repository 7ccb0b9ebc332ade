// The job system's own "Storeroom" step and the file handler's "Move": files filed in a
// company's storeroom with one row each, all of a job or none of it; a file moved to its place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/jobs/FileHandler.h"
#include "outside/jobs/runner.h"
#include "outside/jobs/storeroom.h"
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

std::string Pack(std::initializer_list<std::pair<const char*, std::string>> values) {
    CPropertiesBlock block;
    for (const auto& [k, v] : values) block.SetAt(k, v.c_str());
    return static_cast<const char*>(block.Pack());
}

class Storeroom : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::RunSql("INSERT INTO SService (serviceName, description, path) VALUES ('Storeroom', 'Archive', 'archive')");
        for (const char* name : {"a.pdf", "b.pdf"}) {
            const std::string path = home.path() + "/" + name;
            std::ofstream(path) << "%PDF-1.4 " << name;
            sources.push_back(path);
        }
    }

    struct Result {
        RunOutcome outcome;
        Texts errors;
    };
    Result Run(const char* progId, const std::string& properties) {
        Progress* p = Progress::Create();
        RunRequest request;
        request.progId = progId;
        request.properties = properties;
        Result r;
        r.outcome = RunJob(request, p);
        r.errors = p->Texts("error");
        p->Release();
        return r;
    }
    // A job filing the sources under `names`.
    std::string Job(const std::vector<std::string>& names, const std::string& command = "AddToStoreroom") {
        CPropertiesBlock files;
        for (std::size_t i = 0; i < names.size(); ++i)
            files.SetAt(std::to_string(i + 1).c_str(),
                        Pack({{"old", sources[i]}, {"new", names[i]}, {"DisplayName", "W3 (12/31/2023)"}}).c_str());
        return Pack({{"Command", command}, {"Company", "ABC"}, {"ReportDate", "12/31/2023"}, {"Category", "W2s"},
                     {"SourceRequired", ""}, {"Process", "2023123199"}, {"FileCount", std::to_string(names.size())},
                     {"FilesPropBlk", static_cast<const char*>(files.Pack())}});
    }
    std::string Rows() { return vosk::fixtures::QueryText("SELECT COUNT(*) FROM CStoreroom"); }
    std::string Filed(const std::string& name) { return home.path() + "/archive/ABC/2023/" + name; }

    vosk::fixtures::TestHome home;
    std::vector<std::string> sources;
};

TEST_F(Storeroom, EachFileIsCopiedUnderItsNameWithARowAndATryTakenAgainAddsNone) {
    for (int pass = 0; pass < 2; ++pass) {
        Result r = Run(kStoreroomProgId, Job({"ABC_2023123199_CL_W3.pdf", "ABC_2023123199_W3.pdf"}));
        EXPECT_TRUE(r.outcome.ok) << r.outcome.message << (r.errors.empty() ? "" : r.errors[0]);
    }
    EXPECT_EQ(Slurp(Filed("ABC_2023123199_CL_W3.pdf")), "%PDF-1.4 a.pdf");
    EXPECT_EQ(Slurp(Filed("ABC_2023123199_W3.pdf")), "%PDF-1.4 b.pdf");
    EXPECT_TRUE(fs::exists(sources[0])) << "the source stays";
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT fileName FROM CStoreroom WHERE co = 'ABC' AND process = 2023123199 "
                                        "ORDER BY fileName"),
              "ABC_2023123199_CL_W3.pdf");
    EXPECT_FALSE(fs::exists(Filed("ABC_2023123199_CL_W3.pdf.part")));
}

TEST_F(Storeroom, AJobThatCannotFileEveryFileFilesNone) {
    struct Case {
        const char* name;
        std::string job;
        std::string error;
    };
    fs::remove(sources[1]);
    const std::vector<Case> cases = {
        {"a missing second file", Job({"one.pdf", "two.pdf"}), "The file to file does not exist: " + sources[1]},
        {"a name that leaves its folder", Job({"../../escape.pdf"}),
         "The name of file 1 of the job (new) \"../../escape.pdf\" cannot be part of a file name: it holds a "
         "\"/\", which separates folders"},
        {"another command", Job({"one.pdf"}, "Remove"), "The storeroom has no command \"Remove\""},
    };
    for (const Case& c : cases) {
        Result r = Run(kStoreroomProgId, c.job);
        EXPECT_FALSE(r.outcome.ok) << c.name;
        EXPECT_EQ(r.errors, Texts{c.error}) << c.name;
        EXPECT_EQ(Rows(), "0") << c.name;
        EXPECT_FALSE(fs::exists(Filed("one.pdf"))) << c.name;
    }
    // Rows that cannot be written: the copies are taken back.
    vosk::fixtures::RunSql("DROP TABLE CStoreroom");
    std::ofstream(sources[1]) << "again";
    Result r = Run(kStoreroomProgId, Job({"one.pdf", "two.pdf"}));
    EXPECT_FALSE(r.outcome.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].rfind("The storeroom's rows cannot be written: ", 0), 0u) << r.errors[0];
    EXPECT_FALSE(fs::exists(Filed("one.pdf")));
    EXPECT_FALSE(fs::exists(Filed("one.pdf.part")));
    // No storeroom folder at the installation.
    vosk::fixtures::RunSql("DELETE FROM SService");
    EXPECT_EQ(Run(kStoreroomProgId, Job({"one.pdf"})).errors,
              Texts{"The installation names no storeroom folder (the path of its Storeroom service)"});
}

TEST_F(Storeroom, TheFileHandlerMovesAFileIntoAFolderItMakes) {
    const std::string to = home.path() + "/final/deep/W3.PDF";
    const std::string job = Pack({{"Command", "Move"}, {"Input", sources[0]}, {"Output", to}, {"SourceRequired", ""}});
    Result r = Run(kFileHandlerProgId, job);
    EXPECT_TRUE(r.outcome.ok) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(Slurp(to), "%PDF-1.4 a.pdf");
    EXPECT_FALSE(fs::exists(sources[0]));
    // Taken again after its worker was lost: the move is done.
    EXPECT_TRUE(Run(kFileHandlerProgId, job).outcome.ok);
    // Nothing to move and nothing moved: the job fails.
    Result missing = Run(kFileHandlerProgId, Pack({{"Command", "Move"}, {"Input", sources[0]}, {"Output", to + "2"}}));
    EXPECT_EQ(missing.errors, Texts{"The file to move does not exist: " + sources[0]});
    Result nowhere = Run(kFileHandlerProgId, Pack({{"Command", "Move"}, {"Input", sources[1]}}));
    EXPECT_EQ(nowhere.errors, Texts{"The job names no place to move " + sources[1] + " to (Output)"});
    EXPECT_TRUE(fs::exists(sources[1]));
}

TEST_F(Storeroom, TheJobClassNamesThisStep) {
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT progId FROM SJobClass WHERE jobClass = 'Storeroom'"), kStoreroomProgId);
}

}  // namespace
}  // namespace vosk::jobs
