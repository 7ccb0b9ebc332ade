#include "outside/jobs/filecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/registry/home.h"

namespace vosk::jobs {

bool RegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CopyWhole(const std::string& from, const std::string& to) { return JoinWhole({from}, to); }

std::string JoinWhole(const std::vector<std::string>& from, const std::string& to) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return to + ": " + std::strerror(errno);
    std::string why;
    char buffer[64 * 1024];
    for (const std::string& source : from) {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            why = source + ": " + std::strerror(errno);
            break;
        }
        for (;;) {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                why = source + ": " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    why = to + ": " + std::strerror(errno);
                    break;
                }
                done += w;
            }
            if (!why.empty()) break;
        }
        ::close(in);
        if (!why.empty()) break;
    }
    if (why.empty() && ::fsync(out) != 0) why = to + ": " + std::strerror(errno);
    if (::close(out) != 0 && why.empty()) why = to + ": " + std::strerror(errno);
    if (!why.empty()) ::unlink(to.c_str());
    return why;
}

std::string MoveWhole(const std::string& from, const std::string& to) {
    const std::size_t slash = to.rfind('/');
    if (slash != std::string::npos && slash > 0 && !vosk::MakeDirectories(to.substr(0, slash)))
        return to.substr(0, slash) + ": " + std::strerror(errno);
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return std::strerror(errno);
    // Another file system: copied whole beside its place, then the source removed.
    const std::string part = to + ".part";
    std::string why = CopyWhole(from, part);
    if (!why.empty()) return why;
    if (::rename(part.c_str(), to.c_str()) != 0) {
        why = to + ": " + std::strerror(errno);
        ::unlink(part.c_str());
        return why;
    }
    if (::unlink(from.c_str()) != 0) return "copied to " + to + ", but " + from + " stays: " + std::strerror(errno);
    return {};
}

}  // namespace vosk::jobs
