// vosk-script, the command-line script runner: output, arguments, exit codes and error lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

#ifdef VOSK_SCRIPT_TOOL
struct ToolRun {
    int code = 0;
    std::string out, err;
};

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With `merged`, standard error goes to the same file as standard output (ToolRun::out).
ToolRun RunTool(const std::string& script, const std::string& args = "", const std::string& env = "",
                bool merged = false) {
    auto dir = std::filesystem::temp_directory_path() / ("vosk-script-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "t.vbs";
    std::ofstream(file, std::ios::binary) << script;
    std::string cmd = env + std::string(VOSK_SCRIPT_TOOL) + " " + file.string() + " " + args + " >" +
                      (dir / "out").string() +
                      (merged ? std::string(" 2>&1") : " 2>" + (dir / "err").string());
    int status = std::system(cmd.c_str());
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out");
    r.err = Slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return r;
}

TEST(Tool, EchoesArgumentsAndScriptName) {
    auto r = RunTool(
        "WScript.Echo \"n=\" & WScript.Arguments.Count, WScript.Arguments(1)\n"
        "Dim a: For Each a In WScript.Arguments: WScript.Echo a: Next\n"
        "WScript.Echo WScript.ScriptName\n",
        "one two");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "n=2 two\none\ntwo\nt.vbs\n");
}

TEST(Tool, MessageBoxesUseTheConsole) {
    auto r =
        RunTool("Dim n: n = InputBox(\"Name?\", \"t\", \"nobody\")\nWScript.Echo MsgBox(\"Hello \" & n)\n",
                "</dev/null");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Name?\nHello nobody\n1\n");
}

TEST(Tool, QuitSetsTheExitCodeEvenUnderResumeNext) {
    auto r = RunTool("On Error Resume Next\nWScript.Echo \"a\"\nWScript.Quit 3\nWScript.Echo \"b\"\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(r.err, "");
}

// Standard output and standard error sent to one file keep the order in which the script wrote.
TEST(Tool, ErrorLinesFollowEarlierOutputInOneStream) {
    auto r = RunTool(
        "WScript.Echo \"first\"\nWScript.StdErr.WriteLine \"second\"\nWScript.Echo \"third\"\n"
        "WScript.StdErr.Write \"fourth\"\n",
        "", "", true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "first\nsecond\nthird\nfourth");
}

TEST(Tool, RuntimeErrorNamesFileLineAndColumn) {
    auto r = RunTool("WScript.Echo 1\n  x = 1 / 0\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_NE(r.err.find("t.vbs(2, 3) runtime error: Division by zero"), std::string::npos) << r.err;
}

TEST(Tool, CompileErrorIsReported) {
    auto r = RunTool("WScript.Echo 1\nIf x Then\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("compilation error: Expected 'End'"), std::string::npos) << r.err;
}

#if defined(VOSK_SAMPLE_SERVER) && defined(VOSK_REGSVR)
// CreateObject reaches every registered class: the sample server, registered as regsvr would.
TEST(Tool, CreatesRegisteredClassByProgId) {
    auto home = std::filesystem::temp_directory_path() / ("vosk-script-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    std::string env = "VOSK_HOME=" + home.string() + " ";
    ASSERT_EQ(std::system((env + VOSK_REGSVR + " -s " + VOSK_SAMPLE_SERVER).c_str()), 0);
    auto r = RunTool(
        "Dim c: Set c = CreateObject(\"Sample.Calculator\")\n"
        "c.Label = \"sum\"\n"
        "WScript.Echo c.Label, c.Add(2, 3), c.Add(2), TypeName(c)\n"
        "Set c = WScript.CreateObject(\"Sample.Calculator\")\n"
        "WScript.Echo c.Add(1, 1)\n"
        "On Error Resume Next\n"
        "Set c = CreateObject(\"No.Such.Class\")\n"
        "WScript.Echo Err.Number\n",
        "", env);
    std::filesystem::remove_all(home);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "sum 5 12 ICalculator\n2\n429\n");
}
#endif

// What customers' scripts do with the language's own objects: validate and reformat a phone
// number with RegExp, keep employees in a Dictionary by code, and pass a callback with GetRef.
TEST(Tool, RegExpDictionaryAndGetRefRunAsOnWindows) {
    auto r = RunTool(
        "Function Phone(text)\n"
        "  Dim re: Set re = New RegExp\n"
        "  re.Pattern = \"^\\(?(\\d{3})\\)?[-. ]?(\\d{3})[-. ]?(\\d{4})$\"\n"
        "  If re.Test(text) Then Phone = re.Replace(text, \"($1) $2-$3\") Else Phone = \"invalid\"\n"
        "End Function\n"
        "Sub Show(code, name)\n"
        "  WScript.Echo code & \": \" & name\n"
        "End Sub\n"
        "Sub ForAll(d, callback)\n"
        "  Dim k: For Each k In d.Keys: callback k, d(k): Next\n"
        "End Sub\n"
        "Dim staff: Set staff = CreateObject(\"Scripting.Dictionary\")\n"
        "staff.Add \"E200\", \"Bob\": staff.Add \"E100\", \"Ann\"\n"
        "WScript.Echo Phone(\"555.123.4567\"), Phone(\"(555) 123-4567\"), Phone(\"12-34\")\n"
        "ForAll staff, GetRef(\"Show\")\n"
        "Set staff = WScript.CreateObject(\"Scripting.Dictionary\")\n"
        "WScript.Echo staff.Count, CreateObject(\"VBScript.RegExp\").Global\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "(555) 123-4567 (555) 123-4567 invalid\nE200: Bob\nE100: Ann\n0 False\n");
}

TEST(Tool, MissingFileFails) {
    int status = std::system((std::string(VOSK_SCRIPT_TOOL) + " /nonexistent/x.vbs 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The command line alone, without a script of the test's: exit code, standard output and error.
ToolRun RunCommandLine(const std::string& args) {
    auto dir = std::filesystem::temp_directory_path() / ("vosk-script-cl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string cmd = std::string(VOSK_SCRIPT_TOOL) + " " + args + " >" + (dir / "out").string() + " 2>" +
                      (dir / "err").string();
    int status = std::system(cmd.c_str());
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out");
    r.err = Slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return r;
}

// Help on request goes to standard output with success; a usage error to standard error with 2.
TEST(Tool, HelpAndUsageErrors) {
    for (const char* help : {"--help", "-h"}) {
        auto r = RunCommandLine(help);
        EXPECT_EQ(r.code, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: vosk-script", 0), 0u) << help << ": " << r.out;
        EXPECT_EQ(r.err, "") << help;
    }
    for (const char* bad : {"", "--frobnicate", "-x file.vbs"}) {
        auto r = RunCommandLine(bad);
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find("usage: vosk-script"), std::string::npos) << bad << ": " << r.err;
    }
}

// "--" ends the options, so that a script whose name starts with a dash still runs.
TEST(Tool, DoubleDashEndsOptions) {
    auto dir = std::filesystem::temp_directory_path() / ("vosk-script-dd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "-h.vbs") << "WScript.Echo WScript.Arguments(0)\n";
    auto r = RunCommandLine("-- " + (dir / "-h.vbs").string() + " --help");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "--help\n");
}

// Quit's code is the exit status whatever its sign: -1 is 255 to the shell.
TEST(Tool, QuitWithNegativeCode) {
    EXPECT_EQ(RunTool("WScript.Quit -1\n").code, 255);
    EXPECT_EQ(RunTool("WScript.Quit 0\nx = 1 / 0\n").code, 0);
}

// Lines echoed before the process dies are already written, also to a pipe or file. The runner is
// killed as soon as its line is in the file, not after a fixed time: a sanitizer build takes
// seconds to start. Were the line held back, the kill comes after a minute and the file is empty.
TEST(Tool, EchoedLinesSurviveACrash) {
    auto dir = std::filesystem::temp_directory_path() / ("vosk-script-crash-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "t.vbs", out = dir / "out";
    std::ofstream(file, std::ios::binary) << "WScript.Echo \"before\"\nWScript.Sleep 120000\n";
    std::string cmd = std::string(VOSK_SCRIPT_TOOL) + " " + file.string() + " >" + out.string() +
                      " 2>/dev/null & pid=$!; i=0; until grep -q before " + out.string() +
                      " || [ $i -ge 600 ]; do sleep 0.1; i=$((i + 1)); done; kill -KILL $pid; wait $pid";
    int status = std::system(cmd.c_str());
    std::string echoed = Slurp(out);
    std::filesystem::remove_all(dir);
    EXPECT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(echoed, "before\n");
}
#endif

}  // namespace
