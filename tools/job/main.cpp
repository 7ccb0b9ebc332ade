// vosk-job PROGID [key=value ...]
// vosk-job JOB-ID
//
// Runs one job step: creates the processor PROGID (for example VoskProcPayroll.CalcGL) and calls
// its Process with the system object, a job and a progress object. "co=CODE" names the job's
// company; every other key=value goes into the job's property block. Given the identifier of a job
// in the database instead, it runs that job as its row says. The job and its log are kept in SJob
// and SJobLog.
//
// On a terminal the log shows as a progress bar with the lines above it; otherwise as plain
// timestamped lines. Warnings and errors go to stderr. The exit status is 0 when the step finished
// (Goodbye(0)), 1 when it failed (another Goodbye code, no Goodbye at all, or a failing Process),
// 2 for a usage error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"

namespace {

constexpr const char* kUsage =
    "usage: vosk-job [--plain] [--no-record] PROGID [key=value ...]\n"
    "       vosk-job [--plain] JOB-ID\n"
    "\n"
    "Runs one job step of the payroll processors and reports its log.\n"
    "\n"
    "  PROGID        the step's processor, for example VoskProcPayroll.CalcGL\n"
    "  co=CODE       the company the job runs for\n"
    "  key=value     a property of the job (CalendarId=..., emps=A,B, ...)\n"
    "  JOB-ID        a job of the database (SJob) to run as it stands\n"
    "  --plain       timestamped lines even on a terminal\n"
    "  --no-record   do not keep the job and its log in the database\n"
    "  -h, --help    this text\n"
    "\n"
    "Exit status: 0 the step finished, 1 it failed, 2 usage error.\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "vosk-job: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vosk::jobs::RunRequest request;
    bool plain = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--plain") {
            plain = true;
        } else if (arg == "--no-record") {
            request.record = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) return UsageError("a step's ProgID or a job identifier is required");

    const std::string& first = positional[0];
    if (first.find('=') != std::string::npos) return UsageError("the first argument must be a ProgID or a job identifier");
    if (vosk::jobs::LooksLikeJobId(first)) {
        if (positional.size() > 1) return UsageError("a job identifier takes no properties: its row holds them");
        request.job = first.front() == '{' ? first.substr(1, first.size() - 2) : first;
    } else {
        request.progId = first;
        CPropertiesBlock block;
        for (std::size_t i = 1; i < positional.size(); ++i) {
            const std::string& kv = positional[i];
            std::size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) return UsageError("expected key=value, got " + kv);
            std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
            if (key == "co")
                request.co = value;
            else
                block.SetAt(key.c_str(), value.c_str());
        }
        request.properties = static_cast<const char*>(block.Pack());
    }

    auto output = !plain && isatty(STDOUT_FILENO) ? vosk::jobs::ProgressOutput::Bar : vosk::jobs::ProgressOutput::Lines;
    vosk::jobs::Progress* progress = vosk::jobs::Progress::Create(output, stdout, stderr);
    vosk::jobs::RunOutcome outcome = vosk::jobs::RunJob(request, progress);
    progress->Close();
    progress->Release();
    if (!outcome.ok) {
        std::fprintf(stderr, "vosk-job: %s\n", outcome.message.c_str());
        return 1;
    }
    return 0;
}
