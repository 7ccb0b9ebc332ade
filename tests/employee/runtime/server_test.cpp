// The built library as its clients meet it: registered by vosk-regsvr into a fresh runtime home
// and used from scripts by vosk-script, each in a process of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/employee/runtime/fixture.h"
#include "tests/fixtures/run.h"

extern char** environ;

namespace employee_test {
namespace {

using vosk::test::RunResult;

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
        return vosk::test::RunProgram(program, args, (home_ / "output.txt").string(),
                                      vosk::test::EnvironmentWithHome(home_.string()));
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
