// The engine's file operations: a copy that appends or replaces and retries a file it cannot
// open, a copy of a list of files into a list of targets, a delete, and an output path made from
// its template (its folders made on the way). Paths are separated by "/".
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "outside/kvtmisc/files.h"
#include "outside/kvtmisc/sqlformat.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

namespace {

constexpr int kOpenTries = 10;
constexpr int kRetryWaitMs = 2000;
constexpr std::size_t kCopyBuffer = 0x20000;

// An output path template's tokens and what replaces each.
enum class PathValue { TempFolder, CompanyCode, CompanyName, Process, EndDate, Year, Month, Day, Dsn, FormCode, CopyType };
struct PathToken {
    const char* token;
    PathValue value;
};
const PathToken kPathTokens[] = {
    {"[VoskShare]", PathValue::TempFolder}, {"[Co]", PathValue::CompanyCode},   {"[CoName]", PathValue::CompanyName},
    {"[Process]", PathValue::Process},      {"[EndDate]", PathValue::EndDate},  {"[Year]", PathValue::Year},
    {"[Month]", PathValue::Month},          {"[Day]", PathValue::Day},          {"[DSN]", PathValue::Dsn},
    {"[FormCode]", PathValue::FormCode},    {"[CopyType]", PathValue::CopyType},
};

// Makes the folders of `path` up to its last separator, level by level; a level that cannot be
// made (most often because it is there) is passed over.
void MakeFolders(const CString& path) {
    const int last = path.ReverseFind('/');
    if (last <= 0) return;
    const std::string folders = path.Left(last).str();
    for (std::size_t at = folders.find('/', 1);; at = folders.find('/', at + 1)) {
        ::mkdir(folders.substr(0, at).c_str(), 0755);
        if (at == std::string::npos) break;
    }
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

BOOL CTaxFormProcess::CopyFileWithRetry(const char* source, BOOL failIfMissing, const char* target, BOOL append) {
    auto tries = [&](auto open) {
        for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
            const int fd = open();
            if (fd >= 0) return fd;
            if (attempt < kOpenTries) {
                if (m_sleep)
                    m_sleep(kRetryWaitMs);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs));
            }
        }
        return -1;
    };
    // The target is held alone while it is written: another engine writing it waits its turn.
    Fd out{tries([&] {
        const int fd = ::open(target, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    })};
    if (out.fd < 0) return FALSE;
    if (append ? ::lseek(out.fd, 0, SEEK_END) < 0 : ::ftruncate(out.fd, 0) != 0) return FALSE;
    Fd in{tries([&] { return ::open(source, O_RDONLY | O_CLOEXEC); })};
    if (in.fd < 0) return failIfMissing ? FALSE : TRUE;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FALSE;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return FALSE;
            done += w;
        }
    }
    if (::fsync(out.fd) != 0) return FALSE;
    const int fd = out.fd;
    out.fd = -1;
    return ::close(fd) == 0 ? TRUE : FALSE;
}

void CTaxFormProcess::CopyFileList(const std::vector<CString>& sources, BOOL failIfMissing,
                                   const std::vector<CString>& targets, BOOL append, BOOL deleteSources,
                                   BOOL makeFolders) {
    if (makeFolders == 1 && !targets.empty()) MakeFolders(targets.front());
    for (const CString& target : targets) {
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (!CopyFileWithRetry(sources[i], failIfMissing, target, i == 0 ? append : TRUE)) break;
    }
    if (deleteSources)
        for (const CString& source : sources) RemoveFile(source, failIfMissing);
}

BOOL CTaxFormProcess::RemoveFile(const char* path, BOOL failOnError) {
    if (::unlink(path) == 0) return TRUE;
    return failOnError ? FALSE : TRUE;
}

CString CTaxFormProcess::BuildOutputPath(IDispatch* company, const CString& formCode, const CString& copyType,
                                         const COleDateTime& periodEnd, CString pathTemplate, bool* refusedOut) {
    const CString tempFolder =
        Text(Use(Object(Use(Object(Use(m_system), "FileLocations")), "ItemByKey", {Var("Temp")})), "Folder");
    Use(IDispatchPtr(company));
    const CString co = Text(company, "Co"), name = Text(company, "Name");
    CMap<CString, const char*, CString, const char*> values;
    for (const PathToken& t : kPathTokens) {
        CString v;
        switch (t.value) {
            case PathValue::TempFolder: v = tempFolder; break;
            case PathValue::CompanyCode: v = co; break;
            case PathValue::CompanyName: v = name; break;
            case PathValue::Process: v = periodEnd.Format("%Y%m%d99"); break;
            case PathValue::EndDate: v = periodEnd.Format("%Y-%m-%d"); break;
            case PathValue::Year: v = periodEnd.Format("%Y"); break;
            case PathValue::Month: v = periodEnd.Format("%m"); break;
            case PathValue::Day: v = periodEnd.Format("%d"); break;
            case PathValue::Dsn: v = Text(m_system, "DSN"); break;
            case PathValue::FormCode: v = formCode; break;
            case PathValue::CopyType: v = copyType; break;
        }
        // A record's or a job's text stands for one folder or name of the path: one that would
        // name another folder refuses the whole path, and no folder of it is made.
        const bool given = t.value == PathValue::CompanyCode || t.value == PathValue::CompanyName ||
                           t.value == PathValue::FormCode || t.value == PathValue::CopyType;
        if (given && pathTemplate.Find(t.token) >= 0) {
            const std::string refused =
                vosk::FileNamePartRefusal(std::string("The value of ") + t.token + " in the output path", v.str());
            if (!refused.empty()) {
                Error(CString(refused.c_str()) + ": nothing is written to " + pathTemplate + ".");
                m_nameRefused = true;
                if (refusedOut) *refusedOut = true;
                return CString();
            }
        }
        values.SetAt(t.token, v);
    }
    ReplaceParams(pathTemplate, values);
    MakeFolders(pathTemplate);
    return pathTemplate;
}

}  // namespace vosk::procpayroll::quarterly
