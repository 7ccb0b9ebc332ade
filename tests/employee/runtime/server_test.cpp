// The built library as its clients meet it: registered by vosk-regsvr into a fresh runtime home
// and used from scripts by vosk-script, each in a process of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/employee/runtime/fixture.h"

extern char** environ;

namespace employee_test {
namespace {

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

class ServerTest : public testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("vosk-employee-server-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        vosk::sql::CreateDatabase((home_ / "vosk.db").string(), {"100_employee.sql"});
        RunResult r = Run(REGSVR_PATH, {EMPLOYEE_SERVER_PATH});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Runs a program with the test's runtime home.
    RunResult Run(const std::string& program, const std::vector<std::string>& args) {
        std::string outFile = (home_ / "output.txt").string();
        std::vector<std::string> env{"VOSK_HOME=" + home_.string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("VOSK_HOME=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        RunResult result;
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        std::ifstream in(outFile);
        std::stringstream ss;
        ss << in.rdbuf();
        result.output = ss.str();
        return result;
    }
    RunResult RunScript(const std::string& text) {
        std::string file = (home_ / "test.vbs").string();
        std::ofstream(file) << text;
        return Run(SCRIPT_PATH, {file});
    }

    fs::path home_;
};

TEST_F(ServerTest, ScriptsCreateClassesByEitherProgIdAndSeeTheirInterface) {
    RunResult r = RunScript(
        "Set a = CreateObject(\"VoskEmployee.EEdu\")\n"
        "Set b = CreateObject(\"VoskEmployee.EEdu.1\")\n"
        "WScript.Echo TypeName(a) & \",\" & TypeName(b)\n"
        "Set p = CreateObject(\"VoskEmployee.EPaycheck\")\n"
        "WScript.Echo TypeName(p)\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "IKVTEEdu,IKVTEEdu\nIKVTEPaycheck\n");
}

// A framework failure reaches a late-bound caller with the entity's two texts as its
// description and the class's version-dependent ProgID as its source.
TEST_F(ServerTest, LateBoundCallersSeeTheEntitysErrorTexts) {
    RunResult r = RunScript(
        "Set e = CreateObject(\"VoskEmployee.EWotc\")\n"  // a class whose table this database lacks
        "On Error Resume Next\n"
        "e.Load \"E1\"\n"
        "WScript.Echo (Err.Number <> 0) & \",\" & Err.Source\n"
        "WScript.Echo (Err.Description = e.LastError & vbLf & e.LastErrorExtended) & \",\" & (e.LastError <> "
        "\"\")\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "True,VoskEmployee.EWotc.1\nTrue,True\n");
}

TEST_F(ServerTest, UnregisteredClassesAreGoneForScripts) {
    RunResult u = Run(REGSVR_PATH, {"-u", EMPLOYEE_SERVER_PATH});
    ASSERT_EQ(u.status, 0) << u.output;
    RunResult r = RunScript(
        "On Error Resume Next\n"
        "Set a = CreateObject(\"VoskEmployee.EEdu\")\n"
        "WScript.Echo (Err.Number <> 0)\n");
    EXPECT_EQ(r.output, "True\n");
}

}  // namespace
}  // namespace employee_test
