#include "outside/jobs/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outside/jobs/queue.h"
#include "outside/kvtmisc/database.h"
#include "platform/registry/home.h"
#include "platform/sql/connections.h"
#include "platform/sql/tablechanges.h"
#include "platform/sql/sql.h"

namespace vosk::jobs {

namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b);
}

// The first column of the first row of the query, trimmed; "" when there is none.
std::string FirstText(const std::string& dsn, const std::string& sql) {
    vosk::kvtmisc::InstallRegistryDsnResolver();
    const std::string target = vosk::sql::WithoutNotices(dsn.empty() ? std::string(vosk::sql::kDefaultDsn) : dsn);
    try {
        auto db = vosk::sql::ConnectReusing(target);
        auto r = db->Execute(sql);
        vosk::sql::ReleaseConnection(target, std::move(db));
        if (r.resultSets.empty() || r.resultSets[0].rows.empty() || r.resultSets[0].rows[0][0].IsNull()) return "";
        return Trimmed(r.resultSets[0].rows[0][0].AsText());
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The installation's folders cannot be read: ") + e.what());
    }
}

// "" when a new file can be made in the folder (and removed), else the system's reason.
std::string Writable(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    const std::string probe = folder + "/.vosk-write-test-" + std::to_string(::getpid());
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return "";
}

// The folder, or the nearest of its parents that exists, since a missing folder is made as a job
// first writes there.
std::string NearestExisting(std::string folder) {
    while (folder.size() > 1) {
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0) return folder;
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) return ".";
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    return folder;
}

}  // namespace

std::string StoreroomFolder(std::string path) {
    path = Trimmed(path);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return {};
    if (path.front() != '/') path = vosk::FilesHome() + "/" + path;
    if (path.back() != '/') path += '/';
    return path;
}

std::string UseInstallationFolders(const std::string& dsn, bool storeroomToo) {
    std::string files = FirstText(dsn, "SELECT path FROM SFolder WHERE folderName = 'Files'");
    while (files.size() > 1 && files.back() == '/') files.pop_back();
    if (!files.empty()) {
        if (files.front() != '/')
            return "The installation's files folder \"" + files +
                   "\" (the folder \"Files\" of SFolder) is not an absolute path: every host finds it at one path";
        const std::string why = Writable(files);
        if (!why.empty())
            return "The installation's files folder " + files +
                   " (the folder \"Files\" of SFolder) cannot be written from this host: " + why +
                   "; every host that runs the installation's jobs mounts it at that path";
    }
    vosk::SetFilesHome(files);
    if (!storeroomToo) return "";
    const std::string storeroom =
        StoreroomFolder(FirstText(dsn, "SELECT path FROM SService WHERE serviceName = 'Storeroom'"));
    if (storeroom.empty()) return "";
    const std::string folder = NearestExisting(storeroom.substr(0, storeroom.size() - 1));
    const std::string why = Writable(folder);
    if (!why.empty())
        return "The storeroom " + storeroom + " (the \"Storeroom\" service's path) cannot be written from this host: " +
               folder + ": " + why;
    return "";
}

}  // namespace vosk::jobs
