#include "outside/jobs/FileHandler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "outside/jobs/filecopy.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/sql/sql.h"
#include "platform/com/bstr.h"
#include "platform/mfc/exceptions.h"

extern char** environ;

namespace vosk::jobs {

namespace {

constexpr long kDefaultTimeLimit = 120;

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

// The spooler command in PATH; empty when there is none.
std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        std::size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (RegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return {};
        from = colon + 1;
    }
}

bool EndsWithPcl(const std::string& file) {
    return file.size() >= 4 && strcasecmp(file.c_str() + file.size() - 4, ".pcl") == 0;
}

double Seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The destination of the printer `code` in the system's printer list; empty when the code names
// no printer or the printer has none. A database that cannot be read throws.
std::string Destination(const std::string& dsn, const std::string& code) {
    CKVTDatabase db(dsn.empty() ? "Vosk" : dsn.c_str());
    vosk::sql::BatchResult r = db.Run("SELECT physicalPrinter FROM SPrinter WHERE printerCode = ?", {code});
    if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return {};
    return Trimmed(r.resultSets[0].rows[0][0].AsText());
}

struct Finished {
    bool started = false, timedOut = false;
    int status = 0;
    std::string output;
    std::string why;  // when it did not start
};

// Runs `path` with `args` in a process group of its own, its output read through a pipe, for at
// most `limit` seconds.
Finished Spool(const std::string& path, const std::vector<std::string>& args, long limit) {
    Finished f;
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        f.why = std::strerror(errno);
        return f;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipefd[1]);
    if (spawned != 0) {
        ::close(pipefd[0]);
        f.why = std::strerror(spawned);
        return f;
    }
    f.started = true;
    const double deadline = Seconds() + static_cast<double>(limit);
    bool open = true;
    for (;;) {
        if (open) {
            pollfd p{pipefd[0], POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buffer[4096];
                ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
                if (n > 0) {
                    if (f.output.size() < 64 * 1024) f.output.append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else {
            ::usleep(20000);
        }
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            f.status = status;
            break;
        }
        if (Seconds() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            f.timedOut = true;
            break;
        }
    }
    ::close(pipefd[0]);
    f.output = Trimmed(f.output);
    return f;
}

}  // namespace

std::vector<std::string> PrintArguments(const std::string& destination, const std::string& file) {
    std::vector<std::string> args{"-d", destination};
    if (EndsWithPcl(file)) {
        args.push_back("-o");
        args.push_back("raw");
    }
    // A file whose name begins with "-" would read as an option.
    args.push_back(file.rfind("-", 0) == 0 ? "./" + file : file);
    return args;
}

void RunFileHandlerJob(const std::string& job, const std::string& dsn, const std::string& properties,
                       IKVTProgress* progress) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    const std::string command = static_cast<const char*>(block.GetValue("Command"));
    const std::string input = static_cast<const char*>(block.GetValue("Input"));
    const std::string printer = Trimmed(static_cast<const char*>(block.GetValue("Output")));
    const bool remove = std::string(static_cast<const char*>(block.GetValue("Delete"))) == "1";
    long limit = block.GetValueLong("TimeLimit");
    if (limit <= 0) limit = kDefaultTimeLimit;
    Say(progress, &IKVTProgress::UpdateTitle, "File handler: " + command + " " + input);
    auto fail = [&](const std::string& why) {
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
    if (strcasecmp(command.c_str(), "Move") == 0) {
        const std::string output = static_cast<const char*>(block.GetValue("Output"));
        if (input.empty()) return fail("The job names no file to move (Input)");
        if (output.empty()) return fail("The job names no place to move " + input + " to (Output)");
        if (!RegularFile(input)) {
            // A try taken again after its worker was lost may find the move done.
            if (RegularFile(output)) {
                Say(progress, &IKVTProgress::UpdateInfo, input + " was moved to " + output + " already");
                progress->Goodbye(0);
                return;
            }
            return fail("The file to move does not exist: " + input);
        }
        Say(progress, &IKVTProgress::UpdateAction, "Moving " + input + " to " + output);
        const std::string why = MoveWhole(input, output);
        if (!why.empty()) return fail("The file " + input + " was not moved to " + output + ": " + why);
        Say(progress, &IKVTProgress::UpdateInfo, "Moved " + input + " to " + output);
        progress->Goodbye(0);
        return;
    }
    if (strcasecmp(command.c_str(), "Print") != 0) return fail("The file handler has no command \"" + command + "\"");
    if (input.empty()) return fail("The job names no file to print (Input)");
    if (!RegularFile(input)) return fail("The file to print does not exist: " + input);

    std::string destination;
    if (!printer.empty()) {
        try {
            destination = Destination(dsn, printer);
        } catch (CException* e) {
            char text[512] = "";
            e->GetErrorMessage(text, sizeof text);
            e->Delete();
            return fail("The printer " + printer + " cannot be looked up: " + text);
        } catch (const std::exception& e) {
            return fail("The printer " + printer + " cannot be looked up: " + e.what());
        }
    }
    if (destination.empty() || strcasecmp(destination.c_str(), "pdf") == 0) {
        Say(progress, &IKVTProgress::UpdateInfo,
            (printer.empty() ? std::string("No printer was named")
                             : "No print queue is configured for the printer \"" + printer + "\"") +
                ": nothing was printed; the file is " + input);
        progress->Goodbye(0);
        return;
    }

    const std::string lp = FindInPath("lp");
    if (lp.empty()) return fail("The print spooler command lp is not installed: " + input + " was not printed");
    Say(progress, &IKVTProgress::UpdateAction, "Printing " + input + " on " + destination);
    Finished f = Spool(lp, PrintArguments(destination, input), limit);
    if (!f.started) return fail("lp cannot be run: " + f.why + "; " + input + " was not printed");
    if (f.timedOut)
        return fail("lp did not end within " + std::to_string(limit) + " seconds and was stopped; " + input +
                    " may not have been printed and stays");
    if (!WIFEXITED(f.status) || WEXITSTATUS(f.status) != 0) {
        std::string how = WIFEXITED(f.status) ? "ended with status " + std::to_string(WEXITSTATUS(f.status))
                                              : "was ended by signal " + std::to_string(WTERMSIG(f.status));
        return fail("lp " + how + (f.output.empty() ? "" : ": " + f.output) + "; " + input +
                    " was not printed and stays");
    }
    Say(progress, &IKVTProgress::UpdateInfo,
        "Printed " + input + " on " + destination + " (printer " + printer + ")" +
            (f.output.empty() ? "" : ": " + f.output));
    if (remove) {
        if (::unlink(input.c_str()) == 0)
            Say(progress, &IKVTProgress::UpdateInfo, "Deleted " + input);
        else
            Say(progress, &IKVTProgress::AddWarning,
                "The printed file " + input + " could not be deleted: " + std::strerror(errno));
    }
    (void)job;
    progress->Goodbye(0);
}

}  // namespace vosk::jobs
