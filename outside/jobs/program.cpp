#include "outside/jobs/program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "outside/jobs/queue.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/registry/home.h"

namespace vosk::jobs {

namespace {

constexpr long kDefaultTimeLimit = 600;

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

bool Executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a folder, else the first match in PATH; empty when
// none is found.
std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return Executable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        std::size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (Executable(candidate)) return candidate;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return std::string();
}

bool MakeFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

double Seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The wall clock in seconds, for a deadline another process reads.
double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The program a try of the job started, kept in the job's folder while it runs ("program.pid":
// its process group, the leader's start, the wall-clock time past which the try would have
// stopped it), so that a try taken again after its worker was lost finds the program that may
// have outlived it. Written whole (a new file renamed into place).
struct EarlierProgram {
    long long group = 0, start = 0;
    double deadline = 0;
};

bool WriteEarlier(const std::string& file, const EarlierProgram& p) {
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << p.group << ' ' << p.start << ' ' << std::fixed << p.deadline << '\n';
        if (!out.flush()) return false;
    }
    return ::rename(temp.c_str(), file.c_str()) == 0;
}

bool ReadEarlier(const std::string& file, EarlierProgram* p) {
    std::ifstream in(file);
    return static_cast<bool>(in >> p->group >> p->start >> p->deadline) && p->group > 0;
}

// The state (field 3) and process group (field 5) of /proc/PID/stat; false when there is none.
bool StateOf(const std::string& pid, char* state, long long* group) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    long long parent = 0;
    return static_cast<bool>(rest >> *state >> parent >> *group);
}

// Whether the earlier try's process group still has a live process (one that is not a zombie
// waiting to be reaped). While a group has a member its number is not given to a new process,
// so a group whose leader is gone is still the earlier one; a live leader is the earlier one
// only when it started when the file says.
bool GroupRunning(const EarlierProgram& p) {
    const std::string leader = std::to_string(p.group);
    char state = 0;
    long long group = 0;
    if (StateOf(leader, &state, &group) && state != 'Z' && state != 'X')
        return group == p.group && ProcessStartOf(p.group) == p.start;
    DIR* dir = ::opendir("/proc");
    if (!dir) return false;
    bool running = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        if (StateOf(e->d_name, &state, &group) && group == p.group && state != 'Z' && state != 'X') {
            running = true;
            break;
        }
    }
    ::closedir(dir);
    return running;
}

}  // namespace

std::vector<std::string> SplitProgramArguments(const std::string& args) {
    std::vector<std::string> list;
    std::string current;
    bool inQuotes = false, any = false;
    for (char c : args) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (!inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (any) list.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) list.push_back(current);
    return list;
}

void RunProgramJob(const std::string& job, const std::string& properties, IKVTProgress* progress) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    std::string program = static_cast<const char*>(block.GetValue("Program"));
    std::vector<std::string> args = SplitProgramArguments(static_cast<const char*>(block.GetValue("Args")));
    long limit = block.GetValueLong("TimeLimit");
    if (limit <= 0) limit = kDefaultTimeLimit;
    Say(progress, &IKVTProgress::UpdateTitle, "Running program " + program);

    auto fail = [&](const std::string& why) {
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
    if (program.empty()) return fail("The job names no program");
    std::string path = FindProgram(program);
    if (path.empty()) return fail("Program not found: " + program);

    std::string folder = vosk::RuntimeHome() + "/jobs/" + (job.empty() ? std::string("unrecorded") : job);
    if (!MakeFolder(folder)) return fail("Cannot make the job's folder " + folder + ": " + std::strerror(errno));
    std::string output = folder + "/output.txt";
    const std::string running = folder + "/program.pid";

    // A try taken again after its worker was lost: the program that try started may still run
    // in its own process group. It is waited for until the time the earlier try would have
    // stopped it, then stopped, so two copies of the program never run at once.
    EarlierProgram earlier;
    if (ReadEarlier(running, &earlier) && GroupRunning(earlier)) {
        Say(progress, &IKVTProgress::UpdateInfo,
            "The program of an earlier try of this job is still running (process group " +
                std::to_string(earlier.group) + "): waiting for it to end before the program runs again");
        while (GroupRunning(earlier) && WallSeconds() < earlier.deadline) ::usleep(50000);
        if (GroupRunning(earlier)) {
            Say(progress, &IKVTProgress::AddWarning,
                "The earlier try's program ran past its time limit and was stopped (process group " +
                    std::to_string(earlier.group) + ")");
            ::kill(-static_cast<pid_t>(earlier.group), SIGKILL);
            while (GroupRunning(earlier)) ::usleep(20000);
        }
    }
    ::unlink(running.c_str());
    Say(progress, &IKVTProgress::UpdateAction, "Running " + path + " in " + folder);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("Cannot write " + output + ": " + std::strerror(errno));
    // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(out);
        return fail(std::string("Cannot start the program: ") + std::strerror(errno));
    }
    // The child runs the program only once this try has recorded it (program.pid): a worker lost
    // in between leaves no program that a later try could not see. The child waits on this pipe;
    // the worker's end closing unwritten (the worker gone) ends the child without the program.
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(out);
        ::close(report[0]);
        ::close(report[1]);
        return fail(std::string("Cannot start the program: ") + std::strerror(errno));
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        ::close(report[0]);
        ::close(report[1]);
        ::close(go[0]);
        ::close(go[1]);
        return fail(std::string("Cannot start the program: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::close(go[1]);
        char ready = 0;
        ssize_t r;
        do {
            r = ::read(go[0], &ready, 1);
        } while (r < 0 && errno == EINTR);
        if (r != 1) ::_exit(127);
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(folder.c_str()) == 0) ::execv(path.c_str(), argv.data());
        int e = errno;
        ssize_t ignored = ::write(report[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(out);
    ::close(report[1]);
    ::close(go[0]);

    const double deadline = Seconds() + static_cast<double>(limit);
    // Kept for a try that may take this job again if this worker is lost while the program runs;
    // written before the program is let run.
    EarlierProgram self;
    self.group = pid;
    for (int i = 0; i < 50 && self.start <= 0; ++i) {
        self.start = ProcessStartOf(pid);
        if (self.start <= 0) ::usleep(1000);
    }
    self.deadline = WallSeconds() + static_cast<double>(limit);
    WriteEarlier(running, self);
    struct Forget {
        const std::string& file;
        ~Forget() { ::unlink(file.c_str()); }
    } forget{running};
    const char ready = 1;
    ssize_t sent;
    do {
        sent = ::write(go[1], &ready, 1);
    } while (sent < 0 && errno == EINTR);
    ::close(go[1]);
    int execError = 0;
    ssize_t got = ::read(report[0], &execError, sizeof execError);
    ::close(report[0]);
    if (sent != 1 || got == static_cast<ssize_t>(sizeof execError)) {
        ::waitpid(pid, nullptr, 0);
        if (sent != 1) return fail(std::string("Cannot start the program: ") + std::strerror(errno));
        return fail("Program " + program + " cannot be run: " + std::strerror(execError));
    }
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return fail(std::string("Lost the program: ") + std::strerror(errno));
        if (Seconds() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return fail("Program " + program + " did not end within " + std::to_string(limit) +
                        " seconds and was stopped");
        }
        ::usleep(20000);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        Say(progress, &IKVTProgress::UpdateInfo, "Program " + program + " ended with status 0; its output is in " + output);
        progress->Goodbye(0);
        return;
    }
    if (WIFEXITED(status))
        return fail("Program " + program + " ended with status " + std::to_string(WEXITSTATUS(status)) +
                    "; its output is in " + output);
    return fail("Program " + program + " was ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace vosk::jobs
