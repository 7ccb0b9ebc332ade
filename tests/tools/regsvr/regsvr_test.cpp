// vosk-regsvr answers --help and -h with its usage on stdout and status 0, and a usage error with
// the usage on stderr and status 2, as every tool of the project does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Outcome RunRegsvr(std::vector<std::string> args) {
    std::string base = testing::TempDir() + "regsvr-" + std::to_string(getpid());
    std::string outFile = base + ".out", errFile = base + ".err";
    args.insert(args.begin(), REGSVR_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome o;
    pid_t pid = 0;
    if (posix_spawn(&pid, REGSVR_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) o.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    o.out = Slurp(outFile);
    o.err = Slurp(errFile);
    return o;
}

TEST(RegsvrCommandLine, UsageOnRequestAndOnUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool usageOnStdout;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"-u", "--help"}, 0, true},
        {{}, 2, false},
        {{"-x"}, 2, false},
        {{"-u"}, 2, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        Outcome o = RunRegsvr(c.args);
        EXPECT_EQ(o.status, c.status) << shown;
        const std::string& usage = c.usageOnStdout ? o.out : o.err;
        const std::string& other = c.usageOnStdout ? o.err : o.out;
        EXPECT_NE(usage.find("usage: vosk-regsvr"), std::string::npos) << shown;
        EXPECT_EQ(other.find("usage:"), std::string::npos) << shown;
    }
}

TEST(RegsvrCommandLine, AMissingLibraryIsAFailureNotAUsageError) {
    Outcome o = RunRegsvr({"/nonexistent/libNothing.so"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot load /nonexistent/libNothing.so"), std::string::npos) << o.err;
}

}  // namespace
