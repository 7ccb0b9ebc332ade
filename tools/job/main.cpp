// vosk-job PROGID [key=value ...]
// vosk-job PROGID [co=CODE] [key=value ...] --edit key=value ...
// vosk-job JOB-ID
// vosk-job --worker [--jobs N] [--once] [--class CLASS ...] [--lease SECONDS]
// vosk-job --status [co=CODE]
// vosk-job --cancel JOB-ID | --release JOB-ID | --retry JOB-ID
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
//
// --edit opens the step's property dialog without a screen (IKVTProcessor::EditProperties): the
// key=value pairs before it are the property block being edited, those after it the values the
// user sets (passed to the step as "Edit.key=value" entries of the block). It prints the edited
// block, packed, on stdout; a value the dialog refuses is an error naming why, and nothing changes.
//
// --worker runs the queue's jobs (outside/jobs/README.md): N worker processes (default 1), each
// taking one runnable job at a time; Ctrl-C stops them taking new jobs once the running ones end.
// --status prints the queue as a table; --cancel cancels a job that has not started; --release
// lets a job held in "request" or "ready" run; --retry runs a failed job again, with the jobs that
// failed because of it (a payroll chain stopped by one employee's data, once the data is mended).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/jobs/queue.h"
#include "outside/jobs/runner.h"
#include "outside/jobs/worker.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"

namespace {

constexpr const char* kUsage =
    "usage: vosk-job [--plain] [--no-record] PROGID [key=value ...]\n"
    "       vosk-job PROGID [co=CODE] [key=value ...] --edit key=value ...\n"
    "       vosk-job [--plain] JOB-ID\n"
    "       vosk-job --worker [--jobs N] [--once] [--class CLASS ...] [--lease SECONDS]\n"
    "       vosk-job --status [co=CODE]\n"
    "       vosk-job --cancel JOB-ID\n"
    "       vosk-job --release JOB-ID\n"
    "       vosk-job --retry JOB-ID\n"
    "\n"
    "Runs one job step of the payroll processors and reports its log, or runs the job queue.\n"
    "\n"
    "  PROGID        the step's processor, for example VoskProcPayroll.CalcGL\n"
    "  co=CODE       the company the job runs for\n"
    "  key=value     a property of the job (CalendarId=..., emps=A,B, ...)\n"
    "  JOB-ID        a job of the database (SJob) to run as it stands\n"
    "  --plain       timestamped lines even on a terminal\n"
    "  --no-record   do not keep the job and its log in the database\n"
    "  --edit        edit the properties before it with the values after it, as the step's\n"
    "                property dialog would, and print the edited block\n"
    "  --worker      take runnable jobs of the queue and run them, one at a time per worker\n"
    "  --jobs N      N worker processes (1 to 64; default 1)\n"
    "  --once        stop when no job is runnable and none is running\n"
    "  --class CLASS take only jobs of this class (repeat for more, or CLASS,CLASS)\n"
    "  --lease SECS  the lease a worker holds on its job, renewed while it runs (default 60)\n"
    "  --status      the queue: job, class, company, state, waiting for, worker, started, result\n"
    "  --cancel JOB  cancel a job that has not started; the jobs waiting for it fail\n"
    "  --release JOB let a job held in request or ready run\n"
    "  --retry JOB   queue a failed job again, with the jobs that failed because of it\n"
    "  -h, --help    this text\n"
    "\n"
    "Exit status: 0 the step finished (or the command did what it was asked), 1 it failed,\n"
    "2 usage error.\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "vosk-job: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

std::atomic<bool> g_stop{false};

void OnStop(int) { g_stop = true; }

bool ParseCount(const std::string& text, int low, int high, int* out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
    int n = std::atoi(text.c_str());
    if (n < low || n > high) return false;
    *out = n;
    return true;
}

std::vector<std::string> SplitClasses(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

// Starts this worker process again in place (same process, so the same worker to the queue), one
// worker with the same options: with `clock`, under that clock (VOSK_CLOCK; "" the system's),
// holding `job`, which it took to run with that clock; with `rejoin`, as a worker that lost its
// lease and waits for the database. A stop asked for until then is kept for the new program:
// SIGINT and SIGTERM stay blocked through the exec, pending, until it has set its handlers.
// Returns only when the program cannot be started.
void StartAgain(const vosk::jobs::WorkerOptions& options, const std::string* clock, const std::string& job,
                bool rejoin) {
    std::vector<std::string> args{"vosk-job", "--worker", "--lease", std::to_string(options.leaseSeconds)};
    if (options.once) args.push_back("--once");
    for (const std::string& c : options.classes) {
        args.push_back("--class");
        args.push_back(c);
    }
    if (rejoin) args.push_back("--rejoin");
    if (!job.empty()) {
        args.push_back("--held");
        args.push_back(job);
    }
    if (clock) {
        if (clock->empty())
            unsetenv("VOSK_CLOCK");
        else
            setenv("VOSK_CLOCK", clock->c_str(), 1);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    std::fflush(nullptr);
    if (g_stop) raise(SIGTERM);  // (a stop that came before the block: pending for the new program)
    execv("/proc/self/exe", argv.data());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int Worker(vosk::jobs::WorkerOptions options, int processes) {
    // A worker takes the jobs queued with its clock and starts again with another job's clock,
    // holding that job; one whose lease ran out unrenewed starts afresh and waits for the database.
    options.switchClock = [&options](const std::string& clock, const std::string& job) {
        StartAgain(options, &clock, job, false);
    };
    options.restart = [&options] { StartAgain(options, nullptr, "", true); };
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A worker started again in place comes with these blocked (StartAgain): a stop that reached
    // it meanwhile is taken now.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    if (processes == 1) return vosk::jobs::RunWorker(options, g_stop);
    // Several workers: one process each, in this process group, so Ctrl-C reaches them all.
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("vosk-job: fork");
            g_stop = true;
            break;
        }
        if (pid == 0) _exit(vosk::jobs::RunWorker(options, g_stop));
        children.push_back(pid);
    }
    int status = 0;
    bool forwarded = false;
    for (std::size_t left = children.size(); left > 0;) {
        int wstatus = 0;
        pid_t done = waitpid(-1, &wstatus, 0);
        if (done < 0) {
            if (errno != EINTR) break;
            if (g_stop && !forwarded) {
                // A stop sent to this process alone (kill, not Ctrl-C) is passed on.
                for (pid_t child : children) kill(child, SIGTERM);
                forwarded = true;
            }
            continue;
        }
        --left;
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) status = 1;
    }
    return status;
}

std::string Cell(std::string text, std::size_t width) {
    if (text.size() > width) text = text.substr(0, width);
    return text + std::string(width - text.size() + 2, ' ');
}

int Status(const std::string& co) {
    std::vector<vosk::jobs::StatusRow> rows;
    try {
        vosk::jobs::JobQueue queue("");
        queue.Reap();
        rows = queue.Status(co);
    } catch (const vosk::jobs::QueueError& e) {
        std::fprintf(stderr, "vosk-job: %s\n", e.what());
        return 1;
    }
    const char* heads[] = {"job", "class", "company", "state", "waiting for", "worker", "started", "result"};
    std::vector<std::vector<std::string>> table;
    table.push_back(std::vector<std::string>(std::begin(heads), std::end(heads)));
    for (const auto& r : rows)
        table.push_back({r.job, r.jobClass, r.co, r.state, r.waitingFor, r.worker, r.started, r.result});
    std::vector<std::size_t> widths(8, 0);
    for (const auto& line : table)
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], std::min<std::size_t>(line[i].size(), 60));
    for (const auto& line : table) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) text += i + 1 < line.size() ? Cell(line[i], widths[i]) : line[i];
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::printf("%s\n", text.c_str());
    }
    return 0;
}

// The step's property dialog without a screen: EditProperties(system, co, 1, block, result) by
// name, the values to set given in the block as "Edit.key" entries.
int EditProperties(const std::string& progId, const std::string& co, const std::string& properties,
                   const std::vector<std::string>& edits) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    for (const std::string& kv : edits) {
        std::size_t eq = kv.find('=');
        block.SetAt(("Edit." + kv.substr(0, eq)).c_str(), kv.substr(eq + 1).c_str());
    }
    IUnknown* system = nullptr;
    IUnknown* step = nullptr;
    IDispatch* disp = nullptr;
    auto release = [&] {
        for (IUnknown* p : {system, step, static_cast<IUnknown*>(disp)})
            if (p) p->Release();
    };
    HRESULT hr = vosk::jobs::CreateByProgId("VoskSystem.System", &system);
    if (FAILED(hr)) {
        std::fprintf(stderr, "vosk-job: the system object VoskSystem.System cannot be created: %s\n",
                     vosk::jobs::DescribeFailure(hr, "").c_str());
        release();
        return 1;
    }
    hr = vosk::jobs::CreateByProgId(progId, &step);
    if (SUCCEEDED(hr)) hr = step->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    if (FAILED(hr)) {
        std::fprintf(stderr, "vosk-job: %s cannot be created: %s\n", progId.c_str(),
                     vosk::jobs::DescribeFailure(hr, "").c_str());
        release();
        return 1;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"EditProperties")};
    DISPID id = DISPID_UNKNOWN;
    hr = disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    BSTR packed = vosk::AllocBstrFromAnsi(static_cast<const char*>(block.Pack()));
    BSTR company = vosk::AllocBstrFromAnsi(co);
    VARIANT_BOOL result = 0;
    std::string description;
    if (SUCCEEDED(hr)) {
        // Arguments go last first; the result comes back as the call's value.
        VARIANTARG args[4];
        for (VARIANTARG& a : args) VariantInit(&a);
        args[3].vt = VT_UNKNOWN;
        args[3].punkVal = system;
        args[2].vt = VT_BSTR;
        args[2].bstrVal = company;
        args[1].vt = VT_BOOL;
        args[1].boolVal = VARIANT_TRUE;
        args[0].vt = VT_BYREF | VT_BSTR;
        args[0].pbstrVal = &packed;
        DISPPARAMS params{args, nullptr, 4, 0};
        EXCEPINFO info{};
        UINT argErr = 0;
        VARIANT answer;
        VariantInit(&answer);
        hr = disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &answer, &info, &argErr);
        if (SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&answer, &answer, 0, VT_BOOL))) result = answer.boolVal;
        VariantClear(&answer);
        if (hr == DISP_E_EXCEPTION) {
            if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
            if (info.bstrDescription) description = vosk::BstrToAnsi(info.bstrDescription);
            HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
            hr = FAILED(inner) ? inner : E_FAIL;
        }
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    std::string text = vosk::BstrToAnsi(packed);
    SysFreeString(packed);
    SysFreeString(company);
    release();
    if (hr == E_NOTIMPL) {
        std::fprintf(stderr, "vosk-job: %s has no property dialog\n", progId.c_str());
        return 1;
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "vosk-job: %s\n", vosk::jobs::DescribeFailure(hr, description).c_str());
        return 1;
    }
    if (!result) {
        std::fprintf(stderr, "vosk-job: the properties were not changed\n");
        return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
}

int main(int argc, char** argv) {
    // The queue's commands.
    if (argc > 1 && (std::strcmp(argv[1], "--worker") == 0 || std::strcmp(argv[1], "--status") == 0 ||
                     std::strcmp(argv[1], "--cancel") == 0 || std::strcmp(argv[1], "--release") == 0 ||
                     std::strcmp(argv[1], "--retry") == 0)) {
        std::string command = argv[1];
        if (command == "--status") {
            std::string co;
            for (int i = 2; i < argc; ++i) {
                std::string arg = argv[i];
                if (arg.rfind("co=", 0) == 0 && co.empty())
                    co = arg.substr(3);
                else
                    return UsageError("--status takes co=CODE only, got " + arg);
            }
            return Status(co);
        }
        if (command == "--cancel" || command == "--release" || command == "--retry") {
            if (argc != 3 || !vosk::jobs::LooksLikeJobId(argv[2])) return UsageError(command + " takes one job identifier");
            try {
                vosk::jobs::JobQueue queue("");
                if (command == "--cancel") {
                    queue.Cancel(argv[2]);
                    std::printf("job %s cancelled\n", argv[2]);
                } else if (command == "--release") {
                    queue.Release(argv[2]);
                    std::printf("job %s released\n", argv[2]);
                } else {
                    int jobs = queue.Retry(argv[2]);
                    std::printf("job %s queued again (%d job(s) in all)\n", argv[2], jobs);
                }
            } catch (const vosk::jobs::QueueError& e) {
                std::fprintf(stderr, "vosk-job: %s\n", e.what());
                return 1;
            }
            return 0;
        }
        vosk::jobs::WorkerOptions options;
        int processes = 1;
        for (int i = 2; i < argc; ++i) {
            std::string arg = argv[i];
            auto value = [&](std::string* out) {
                if (i + 1 >= argc) return false;
                *out = argv[++i];
                return true;
            };
            std::string v;
            if (arg == "--once") {
                options.once = true;
            } else if (arg == "--jobs") {
                if (!value(&v) || !ParseCount(v, 1, 64, &processes)) return UsageError("--jobs takes a number from 1 to 64");
            } else if (arg == "--lease") {
                if (!value(&v) || !ParseCount(v, 1, 86400, &options.leaseSeconds))
                    return UsageError("--lease takes a number of seconds from 1 to 86400");
            } else if (arg == "--rejoin") {
                // (given by a worker that starts itself afresh after its lease ran out)
                options.rejoin = true;
            } else if (arg == "--held") {
                // (given by a worker that starts itself again with the clock of a job it took)
                if (!value(&options.held) || options.held.empty()) return UsageError("--held takes a job");
            } else if (arg == "--class") {
                if (!value(&v) || SplitClasses(v).empty()) return UsageError("--class takes a job class");
                for (auto& c : SplitClasses(v)) options.classes.push_back(c);
            } else {
                return UsageError("unknown worker option " + arg);
            }
        }
        return Worker(options, processes);
    }

    vosk::jobs::RunRequest request;
    bool plain = false, editing = false;
    std::vector<std::string> positional, edits;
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
        } else if (arg == "--edit") {
            editing = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (editing) {
            std::size_t eq = arg.find('=');
            if (eq == std::string::npos || eq == 0) return UsageError("--edit takes key=value, got " + arg);
            edits.push_back(arg);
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
        if (editing) {
            if (edits.empty()) return UsageError("--edit takes one key=value or more");
            return EditProperties(request.progId, request.co, request.properties, edits);
        }
    }
    if (editing) return UsageError("--edit takes a ProgID, not a job identifier");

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
