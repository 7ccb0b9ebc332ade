#include "procpayroll/quarterly/wagefile/WageFileOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vosk::procpayroll::quarterly {

namespace {

// The folder of `path` on the disk, so that a rename into it lasts.
void SyncFolderOf(const CString& path) {
    const int slash = path.ReverseFind('/');
    const CString folder = slash < 0 ? CString(".") : path.Left(slash + 1);
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool StagedFile::Open(const CString& name, CString& error) {
    Discard();
    name_ = name;
    failed_ = false;
    sealed_ = false;
    const CString staged = name + ".part";
    const int fd = ::open(staged, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // A run still writing the name holds the lock; one that died holds it no more.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another run is writing it" : std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, 0) != 0 || !(file_ = ::fdopen(fd, "wb"))) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(staged);
        return false;
    }
    return true;
}

void StagedFile::RemoveStale(const CString& name) {
    const CString staged = name + ".part";
    const int fd = ::open(staged, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(staged);
    ::close(fd);
}

bool StagedFile::Write(const CString& text, bool endLine) {
    if (!file_) return false;
    std::string out;
    out.reserve(text.GetLength() + 2);
    for (const char* p = text.GetString(); *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    if (endLine) out += "\r\n";
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) failed_ = true;
    return !failed_;
}

bool StagedFile::Seal(CString& error) {
    if (!file_ || sealed_) {
        error = "the file is not open";
        return false;
    }
    if (failed_ || std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
        error = failed_ ? CString("the file could not be written") : CString(std::strerror(errno));
        Discard();
        return false;
    }
    sealed_ = true;
    return true;
}

bool StagedFile::Publish(CString& error) {
    if (!file_ || !sealed_) {
        error = "the file is not written";
        return false;
    }
    // Renamed while still open and locked, so no other run can take the staging name between.
    const CString staged = name_ + ".part";
    if (std::rename(staged, name_) != 0) {
        error = std::strerror(errno);
        Discard();
        return false;
    }
    std::fclose(file_);
    file_ = nullptr;
    sealed_ = false;
    SyncFolderOf(name_);
    return true;
}

bool StagedFile::Commit(CString& error) { return Seal(error) && Publish(error); }

void StagedFile::Discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    sealed_ = false;
    std::remove(name_ + ".part");
}

const char* DataFileExtension(const CString& state) { return state == "NM" ? ".xml" : ".txt"; }

CString ReplaceExtension(const CString& name, const char* extension) {
    if (name.GetLength() < 4) return extension;
    return name.Left(name.GetLength() - 4) + extension;
}

CString ScreenDataFileName(const CString& tempPath, const CString& state) {
    CString name = tempPath;
    int slash = name.ReverseFind('/');
    if (slash >= 0) name = name.Left(slash + 1) + state + "_" + name.Mid(slash + 1);
    return ReplaceExtension(name, DataFileExtension(state));
}

CString WriterProgId(const CString& taskCode) {
    static const char* const kStates[] = {
        "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "HI", "IA", "ID", "IL", "IN", "KS", "KY",
        "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH",
        "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY", "PR"};
    const CString state = taskCode.Left(2);
    if (state == "CA" && taskCode.Right(3) == "-CR") return "";
    for (const char* code : kStates)
        if (state == code) return CString("VoskProcPayroll.QtrWage") + code;
    return "";
}

}  // namespace vosk::procpayroll::quarterly
