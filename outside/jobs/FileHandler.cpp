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
#include <fstream>
#include <functional>
#include <sstream>

#include "outside/jobs/filecopy.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/print/PclConvert.h"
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

namespace {

auto Failer(IKVTProgress* progress) {
    return [progress](const std::string& why) {
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
}

std::string Text(CPropertiesBlock& block, const char* key) { return static_cast<const char*>(block.GetValue(key)); }

long SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The names of a list: "a,b," (a trailing comma, as the steps write it) or a file of one name a line.
std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find(separator, from);
        std::string name = Trimmed(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        if (!name.empty()) names.push_back(name);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return names;
}

bool ReadList(const std::string& listFile, std::vector<std::string>& names) {
    std::ifstream in(listFile, std::ios::binary);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    names = SplitList(all.str(), '\n');
    return !in.bad();
}

// The plans beside print files follow them (platform/print/PclConvert.h); a plan
// that cannot be carried leaves the file without one, which its conversion then names.
void CarryPlan(IKVTProgress* progress, const std::function<void()>& carry, const std::string& file) {
    try {
        carry();
    } catch (const std::exception& e) {
        ::unlink((file + ".plan").c_str());
        Say(progress, &IKVTProgress::AddWarning, "The page plan of " + file + " was not kept: " + e.what());
    }
}

// The files of `inputs` that exist; a missing one fails the job when `required`, else is named.
bool Present(IKVTProgress* progress, const std::vector<std::string>& inputs, bool required,
             std::vector<std::string>& present) {
    for (const std::string& input : inputs) {
        if (RegularFile(input)) {
            present.push_back(input);
        } else if (required) {
            Failer(progress)("The file does not exist: " + input);
            return false;
        } else {
            Say(progress, &IKVTProgress::AddWarning, "The file does not exist and is passed over: " + input);
        }
    }
    return true;
}

// "Copy": the files of "Input" (names joined by ",") one after the other into "Output", written
// beside it and renamed into place.
void CopyFiles(CPropertiesBlock& block, IKVTProgress* progress) {
    auto fail = Failer(progress);
    const std::string output = Text(block, "Output");
    const std::vector<std::string> inputs = SplitList(Text(block, "Input"), ',');
    if (inputs.empty()) return fail("The job names no file to copy (Input)");
    if (output.empty()) return fail("The job names no file to copy to (Output)");
    std::vector<std::string> present;
    if (!Present(progress, inputs, Text(block, "SourceRequired") == "1", present)) return;
    Say(progress, &IKVTProgress::UpdateAction, "Copying " + std::to_string(present.size()) + " files to " + output);
    const std::string part = output + ".part";
    std::string why = JoinWhole(present, part);
    if (why.empty() && ::rename(part.c_str(), output.c_str()) != 0) {
        why = output + ": " + std::strerror(errno);
        ::unlink(part.c_str());
    }
    if (!why.empty()) return fail("The files were not copied to " + output + ": " + why);
    CarryPlan(progress, [&] { forms::JoinPlansBeside(present, output); }, output);
    Say(progress, &IKVTProgress::UpdateInfo, "Copied " + std::to_string(present.size()) + " files to " + output);
    progress->Goodbye(0);
}

// "Move" with "InputList" and "Append": every file the list names appended to "Output" in order
// (the joined file written beside it and renamed), then removed. Before the rename a note
// "<Output>.appending" names the size the output will have and the files: a try taken again after
// its worker was lost between the rename and the removals finds the output at that size and only
// removes what is left, so nothing is appended twice.
void AppendFiles(CPropertiesBlock& block, IKVTProgress* progress) {
    auto fail = Failer(progress);
    const std::string output = Text(block, "Output"), listFile = Text(block, "InputList");
    if (output.empty()) return fail("The job names no file to append to (Output)");
    if (!block.GetValueBool("Append")) return fail("A move of a list of files (InputList) appends them: Append is not set");
    const std::string note = output + ".appending", part = output + ".part";
    auto removeAll = [&](const std::vector<std::string>& files) {
        for (const std::string& f : files) {
            if (::unlink(f.c_str()) != 0 && errno != ENOENT)
                Say(progress, &IKVTProgress::AddWarning, "The appended file " + f + " could not be removed: " + std::strerror(errno));
            ::unlink((f + ".plan").c_str());
        }
    };
    std::vector<std::string> noted;
    if (ReadList(note, noted) && !noted.empty()) {
        const long expected = std::atol(noted.front().c_str());
        noted.erase(noted.begin());
        if (SizeOf(output) == expected) {
            removeAll(noted);
            ::unlink(note.c_str());
            Say(progress, &IKVTProgress::UpdateInfo, "The files were appended to " + output + " already");
            progress->Goodbye(0);
            return;
        }
    }
    ::unlink(note.c_str());
    std::vector<std::string> inputs;
    if (!ReadList(listFile, inputs)) return fail("The list of files to append cannot be read: " + listFile);
    std::vector<std::string> present;
    if (!Present(progress, inputs, Text(block, "SourceRequired") == "1", present)) return;
    std::vector<std::string> joined;
    if (RegularFile(output)) joined.push_back(output);
    joined.insert(joined.end(), present.begin(), present.end());
    Say(progress, &IKVTProgress::UpdateAction, "Appending " + std::to_string(present.size()) + " files to " + output);
    std::string why = JoinWhole(joined, part);
    if (why.empty()) {
        std::ofstream out(note, std::ios::binary | std::ios::trunc);
        out << SizeOf(part) << "\n";
        for (const std::string& f : present) out << f << "\n";
        out.close();
        if (!out) why = note + ": cannot be written";
    }
    if (why.empty()) CarryPlan(progress, [&] { forms::JoinPlansBeside(joined, part); }, part);
    if (why.empty() && ::rename(part.c_str(), output.c_str()) != 0) why = output + ": " + std::strerror(errno);
    if (!why.empty()) {
        ::unlink(part.c_str());
        ::unlink((part + ".plan").c_str());
        ::unlink(note.c_str());
        return fail("The files were not appended to " + output + ": " + why);
    }
    if (::rename((part + ".plan").c_str(), (output + ".plan").c_str()) != 0) ::unlink((output + ".plan").c_str());
    removeAll(present);
    ::unlink(note.c_str());
    Say(progress, &IKVTProgress::UpdateInfo, "Appended " + std::to_string(present.size()) + " files to " + output);
    progress->Goodbye(0);
}

void MoveFile(CPropertiesBlock& block, IKVTProgress* progress) {
    auto fail = Failer(progress);
    const std::string input = Text(block, "Input"), output = Text(block, "Output");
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
    // The plan goes first: a file is never at its new place without it.
    if (RegularFile(input + ".plan")) {
        const std::string why = MoveWhole(input + ".plan", output + ".plan");
        if (!why.empty()) return fail("The page plan of " + input + " was not moved to " + output + ": " + why);
    }
    const std::string why = MoveWhole(input, output);
    if (!why.empty()) return fail("The file " + input + " was not moved to " + output + ": " + why);
    Say(progress, &IKVTProgress::UpdateInfo, "Moved " + input + " to " + output);
    progress->Goodbye(0);
}

void ConvertFile(CPropertiesBlock& block, IKVTProgress* progress) {
    const std::string input = Text(block, "Input"), output = Text(block, "Output");
    if (input.empty() || output.empty()) return Failer(progress)("The job names no file to convert (Input) or no PDF (Output)");
    Say(progress, &IKVTProgress::UpdateAction, "Converting " + input + " to " + output);
    const std::string why = forms::ConvertPclToPdf(
        input, output, [progress](const std::string& line) { Say(progress, &IKVTProgress::UpdateInfo, line); });
    if (!why.empty()) return Failer(progress)(why);
    Say(progress, &IKVTProgress::UpdateInfo, "Converted " + input + " to " + output);
    progress->Goodbye(0);
}

// Prints one file; false (the job failed, with the reason given) when it was not printed.
bool PrintOne(const std::string& dsn, const std::string& printer, const std::string& input, bool remove, long limit,
              IKVTProgress* progress) {
    auto fail = [&](const std::string& why) {
        Failer(progress)(why);
        return false;
    };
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
        return true;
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
    return true;
}

}  // namespace

void RunFileHandlerJob(const std::string& job, const std::string& dsn, const std::string& properties,
                       IKVTProgress* progress) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    const std::string command = Text(block, "Command");
    const std::string input = Text(block, "Input"), inputList = Text(block, "InputList");
    Say(progress, &IKVTProgress::UpdateTitle, "File handler: " + command + " " + (input.empty() ? inputList : input));
    auto fail = Failer(progress);
    if (strcasecmp(command.c_str(), "Copy") == 0) return CopyFiles(block, progress);
    if (strcasecmp(command.c_str(), "ConvertPCLToPDF") == 0) return ConvertFile(block, progress);
    if (strcasecmp(command.c_str(), "Move") == 0)
        return inputList.empty() ? MoveFile(block, progress) : AppendFiles(block, progress);
    if (strcasecmp(command.c_str(), "Print") != 0) return fail("The file handler has no command \"" + command + "\"");

    const std::string printer = Trimmed(Text(block, "Output"));
    const bool remove = Text(block, "Delete") == "1";
    long limit = block.GetValueLong("TimeLimit");
    if (limit <= 0) limit = kDefaultTimeLimit;
    std::vector<std::string> files;
    if (!inputList.empty()) {
        if (!ReadList(inputList, files)) return fail("The list of files to print cannot be read: " + inputList);
        if (files.empty()) return fail("The list of files to print names none: " + inputList);
    } else {
        if (input.empty()) return fail("The job names no file to print (Input)");
        files.push_back(input);
    }
    // Every file is there before the first is printed: a list is printed whole or not started.
    for (const std::string& f : files)
        if (!RegularFile(f)) return fail("The file to print does not exist: " + f);
    for (const std::string& f : files)
        if (!PrintOne(dsn, printer, f, remove, limit, progress)) return;
    (void)job;
    progress->Goodbye(0);
}

}  // namespace vosk::jobs
