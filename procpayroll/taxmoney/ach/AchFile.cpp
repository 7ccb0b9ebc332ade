#include "procpayroll/taxmoney/ach/AchFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/com/processclock.h"
#include "procpayroll/taxmoney/ach/AchLayout.h"

namespace vosk::ach {

namespace {

// The buffer between the records and the file: records are never held beyond it.
constexpr std::size_t kStreamBuffer = 64 * 1024;

std::string_view Trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Keeps a figure inside a field of `digits` digits, as the control records fold their counts.
std::int64_t Fold(std::int64_t value, std::int64_t limit) { return value >= limit ? value % limit : value; }

void Format(char* out, std::size_t size, const char* format, const std::tm& t) {
    if (std::strftime(out, size, format, &t) == 0) out[0] = '\0';
}

// The partial file of `finalPath`: "." + its name + ".partial" in the same folder.
std::string PartialOf(const std::string& finalPath) {
    const std::size_t slash = finalPath.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return finalPath.substr(0, start) + "." + finalPath.substr(start) + ".partial";
}

// Opens `path` for writing under an exclusive lock and empties it: -1 (errno set) when it cannot
// be opened, or EWOULDBLOCK when another run holds it.
int OpenLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The folder of `path` on the disk, so that a rename or link into it lasts.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace

AchClock LocalClock() {
    return [] {
        const std::time_t now = vosk::ProcessClockTime();
        std::tm t{};
        localtime_r(&now, &t);
        return t;
    };
}

CAchFile::CAchFile(std::string_view outputDirectory, std::string_view name, AchClock clock, bool staged)
    : staged_(staged), clock_(std::move(clock)) {
    std::string dir(Trim(outputDirectory));
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    const std::string_view given = Trim(name);
    if (!given.empty()) {
        fileName = dir + std::string(given);
        if (staged_) {
            partialName_ = PartialOf(fileName);
            const int fd = OpenLocked(partialName_);
            if (fd >= 0) {
                stream_ = ::fdopen(fd, "wb");
                if (!stream_) ::close(fd);
            }
            if (!stream_) openError = partialName_ + ": " + std::strerror(errno);
        } else {
            stream_ = std::fopen(fileName.c_str(), "wb");
            if (!stream_) openError = fileName + ": " + std::strerror(errno);
        }
    } else {
        generated_ = true;
        const std::tm today = clock_();
        char stem[16];
        Format(stem, sizeof stem, "Ach%m%d.", today);
        // The first sequence number whose file does not exist, taken with an exclusive create (a
        // staged file: its locked partial file) so that two writers started at once never share
        // a name.
        for (int seq = 1; seq <= 998 && !stream_; ++seq) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "%03i", seq);
            const std::string path = dir + stem + suffix;
            int fd = -1;
            if (staged_) {
                if (::access(path.c_str(), F_OK) == 0) continue;
                fd = OpenLocked(PartialOf(path));
                if (fd < 0) {
                    if (errno == EWOULDBLOCK) continue;
                    openError = PartialOf(path) + ": " + std::strerror(errno);
                    break;
                }
                partialName_ = PartialOf(path);
            } else {
                fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0) {
                    if (errno == EEXIST) continue;
                    openError = path + ": " + std::strerror(errno);
                    break;
                }
            }
            stream_ = ::fdopen(fd, "wb");
            if (!stream_) ::close(fd);
            fileName = path;
        }
        if (!stream_ && openError.empty())
            openError = dir + stem + "001 to 998 all exist: no file name is free";
    }
    if (stream_) {
        std::setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
        isOpen = 1;
    }
}

CAchFile::~CAchFile() {
    if (staged_ && !published_)
        Discard();
    else
        Close();
}

bool CAchFile::Publish() {
    if (!staged_ || published_ || !stream_) return false;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && !failed_;
    ok = ok && ::fsync(::fileno(stream_)) == 0;
    ok = Close() && ok;
    if (!ok) {
        openError = partialName_ + ": the file could not be written to the disk";
        ::unlink(partialName_.c_str());
        return false;
    }
    // A generated name must not replace a file that appeared since it was chosen: link fails
    // then, where rename would overwrite.
    int rc = generated_ ? ::link(partialName_.c_str(), fileName.c_str()) : ::rename(partialName_.c_str(), fileName.c_str());
    if (rc != 0) {
        openError = fileName + ": " + std::strerror(errno);
        ::unlink(partialName_.c_str());
        return false;
    }
    if (generated_) ::unlink(partialName_.c_str());
    SyncFolderOf(fileName);
    published_ = true;
    return true;
}

bool CAchFile::PlaceBytes(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string partial = PartialOf(path);
    const int fd = OpenLocked(partial);
    if (fd < 0) {
        error = partial + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = partial + ": " + std::strerror(errno);
    // link, unlike rename, never replaces a file that is under the name already.
    if (ok && ::link(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    ::unlink(partial.c_str());
    ::close(fd);
    if (ok) SyncFolderOf(path);
    return ok;
}

bool CAchFile::Flush() {
    if (!stream_) return false;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) || ::fsync(::fileno(stream_)) != 0) failed_ = true;
    return !failed_;
}

void CAchFile::Discard() {
    Close();
    if (staged_ && !published_ && !partialName_.empty()) ::unlink(partialName_.c_str());
    partialName_.clear();
}

bool CAchFile::Close() {
    if (!stream_) return false;
    const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!ok || !closed) failed_ = true;
    return ok && closed;
}

bool CAchFile::Good() const { return stream_ && !failed_ && !std::ferror(stream_); }

bool CAchFile::WriteRecord(const char* record) {
    ++lineCount;
    if (!stream_) return false;
    char line[kRecordLength + 2];
    std::memcpy(line, record, kRecordLength);
    line[kRecordLength] = '\r';
    line[kRecordLength + 1] = '\n';
    if (std::fwrite(line, 1, sizeof line, stream_) != sizeof line) failed_ = true;
    return Good();
}

bool CAchFile::WriteFileHeader(std::string_view immediateDestination, std::string_view immediateOrigin,
                               std::string_view fileIdModifier, std::string_view immediateDestinationName,
                               std::string_view immediateOriginName, std::string_view referenceCode) {
    // A nine-digit routing number stands after one blank; a value of ten characters fills the
    // field as it is (the blank would push its last character out of the field).
    auto tenWide = [](std::string_view v) { return v.size() < 10 ? " " + std::string(v) : std::string(v); };
    const std::string destination = tenWide(immediateDestination);
    const std::string origin = tenWide(immediateOrigin);
    char created[16];
    Format(created, sizeof created, "%y%m%d%H%M", clock_());
    const FieldValue values[] = {destination, origin, created, fileIdModifier,
                                 immediateDestinationName, immediateOriginName, referenceCode};
    char record[kRecordLength];
    BuildRecord(kFileHeader, values, record);
    return WriteRecord(record);
}

bool CAchFile::WriteBatchControl() {
    batchEntryCount = Fold(batchEntryCount, 1000000);
    batchEntryHash = Fold(batchEntryHash, 10000000000LL);
    batchDebitCents = Fold(batchDebitCents, 1000000000000LL);
    batchCreditCents = Fold(batchCreditCents, 1000000000000LL);
    const FieldValue values[] = {serviceClassCode, batchEntryCount, batchEntryHash, batchDebitCents,
                                 batchCreditCents, batchCompanyId,  batchOdfi,      batchNumber};
    char record[kRecordLength];
    BuildRecord(kBatchControl, values, record);
    ++batchNumber;
    const bool ok = WriteRecord(record);
    if (stream_ && std::fflush(stream_) != 0) failed_ = true;
    return ok && Good();
}

bool CAchFile::WriteFileControl() {
    --batchNumber;
    blockCount = static_cast<int>(lineCount / kBlockingFactor + 1);
    batchNumber = static_cast<int>(Fold(batchNumber, 1000000));
    blockCount = static_cast<int>(Fold(blockCount, 1000000));
    fileEntryCount = Fold(fileEntryCount, 100000000);
    fileEntryHash = Fold(fileEntryHash, 10000000000LL);
    fileDebitCents = Fold(fileDebitCents, 1000000000000LL);
    fileCreditCents = Fold(fileCreditCents, 1000000000000LL);
    const FieldValue values[] = {batchNumber, blockCount, fileEntryCount, fileEntryHash, fileDebitCents, fileCreditCents};
    char record[kRecordLength];
    BuildRecord(kFileControl, values, record);
    return WriteRecord(record);
}

bool CAchFile::BlockWithNines() {
    char nines[kRecordLength];
    std::memset(nines, '9', sizeof nines);
    bool ok = Good();
    while (lineCount % kBlockingFactor != 0) ok = WriteRecord(nines) && ok;
    if (stream_ && std::fflush(stream_) != 0) failed_ = true;
    return ok && Good();
}

bool CAchFile::WriteRaw(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && std::strchr(" \t\r\n\f\v", text[end - 1])) --end;
    text = text.substr(0, end);
    if (text.empty()) return Good();
    if (!stream_) return false;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: one line end
        if (text[i] == '\n')
            out += "\r\n";
        else
            out += text[i];
    }
    out += "\r\n";
    if (std::fwrite(out.data(), 1, out.size(), stream_) != out.size()) failed_ = true;
    return Good();
}

bool CAchFile::TraceNumberCanAdvance() const {
    if (traceNumber.size() != 15) return false;
    for (const char c : traceNumber)
        if (c < '0' || c > '9') return false;
    return traceNumber.compare(8, 7, "9999999") != 0;
}

bool CAchFile::AdvanceTraceNumber() {
    if (!TraceNumberCanAdvance()) return false;
    for (std::size_t i = traceNumber.size(); i-- > 8;) {
        if (traceNumber[i] != '9') {
            ++traceNumber[i];
            break;
        }
        traceNumber[i] = '0';
    }
    return true;
}

}  // namespace vosk::ach
