#include "platform/registry/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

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
    std::string home = HomeFromEnvironment();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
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
