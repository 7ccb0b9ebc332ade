#include "platform/registry/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace vosk {

namespace {

std::string UserHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string HomeFromEnvironment() {
    if (const char* home = std::getenv("VOSK_HOME"); home && *home) return home;
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/vosk";
    return UserHomeFolder() + "/.local/share/vosk";
}

// The home path as last read, with the process environment it was read from. setenv, unsetenv
// and putenv all change an entry's address, add or drop an entry, or move the array: comparing
// the entries' addresses tells whether the environment may have changed, for a fraction of the
// cost of reading the variables again.
struct HomeWatch {
    std::mutex mu;
    char** at = nullptr;           // environ when last read
    std::vector<char*> entries;    // its entries then, the closing null included
    bool read = false;
    std::string home;
    std::uint64_t version = 0;

    static HomeWatch& Get() {
        static auto* watch = new HomeWatch;  // never destroyed: asked until the process ends
        return *watch;
    }

    // Whether environ still holds what it held at the last read. Call with mu held.
    bool Same() const {
        if (!read || environ != at || !environ) return false;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (environ[i] != entries[i]) return false;  // a shorter array stops at its null
        return true;
    }

    // Reads the home again when the environment may have changed. Call with mu held.
    void Refresh() {
        if (Same()) return;
        std::string h = HomeFromEnvironment();
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        if (!read || h != home) ++version;
        home = std::move(h);
        at = environ;
        entries.clear();
        if (environ) {
            for (char** e = environ; *e; ++e) entries.push_back(*e);
            entries.push_back(nullptr);
        }
        read = true;
    }
};

}  // namespace

std::uint64_t RuntimeHomeVersion() {
    HomeWatch& w = HomeWatch::Get();
    std::lock_guard<std::mutex> lock(w.mu);
    w.Refresh();
    return w.version;
}

bool MakeDirectories(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!MakeDirectories(path.substr(0, slash))) return false;
    }
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    return false;
}

std::string RuntimeHomePath() {
    HomeWatch& w = HomeWatch::Get();
    std::lock_guard<std::mutex> lock(w.mu);
    w.Refresh();
    return w.home;
}

std::string RuntimeHome() {
    std::string home = RuntimeHomePath();
    if (!MakeDirectories(home)) {
        int err = errno;
        std::fprintf(stderr, "vosk: cannot create the runtime home %s: %s\n", home.c_str(),
                     std::strerror(err));
        errno = err;
    }
    return home;
}

}  // namespace vosk
