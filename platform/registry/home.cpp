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

// The home path as last read, with the process environment it was read from.
struct HomeWatch {
    std::mutex mu;
    EnvironmentSnapshot read;  // the environment the home was read from
    bool known = false;
    std::string home;
    std::uint64_t version = 0;

    static HomeWatch& Get() {
        static auto* watch = new HomeWatch;  // never destroyed: asked until the process ends
        return *watch;
    }

    // Reads the home again when the environment may have changed. Call with mu held.
    void Refresh() {
        if (read.Same()) return;
        read.Take();
        std::string h = HomeFromEnvironment();
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        if (!known || h != home) ++version;
        home = std::move(h);
        known = true;
    }
};

}  // namespace

bool EnvironmentSnapshot::Same() const {
    if (!taken_ || environ != at_ || !environ) return false;
    // Four entries a step (the registry's change stamp looks here many times a second). Each
    // comparison runs only when the one before it matched, so a shorter array still stops at its
    // null: no entry past it is read.
    const char* const* e = environ;
    char* const* kept = entries_.data();
    const std::size_t n = entries_.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        if (e[i] != kept[i] || e[i + 1] != kept[i + 1] || e[i + 2] != kept[i + 2] || e[i + 3] != kept[i + 3])
            return false;
    for (; i < n; ++i)
        if (e[i] != kept[i]) return false;
    return true;
}

void EnvironmentSnapshot::Take() {
    at_ = environ;
    entries_.clear();
    if (environ) {
        for (char** e = environ; *e; ++e) entries_.push_back(*e);
        entries_.push_back(nullptr);
    }
    taken_ = true;
}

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

namespace {
struct FilesFolder {
    std::mutex mu;
    std::string folder;
    static FilesFolder& Get() {
        static auto* files = new FilesFolder;  // never destroyed: asked until the process ends
        return *files;
    }
};
}  // namespace

void SetFilesHome(const std::string& folder) {
    FilesFolder& f = FilesFolder::Get();
    std::lock_guard<std::mutex> lock(f.mu);
    f.folder = folder;
    while (f.folder.size() > 1 && f.folder.back() == '/') f.folder.pop_back();
}

std::string FilesHome() {
    {
        FilesFolder& f = FilesFolder::Get();
        std::lock_guard<std::mutex> lock(f.mu);
        if (!f.folder.empty()) return f.folder;
    }
    return RuntimeHome();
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
