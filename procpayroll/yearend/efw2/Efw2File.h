// The wage file's output files: records written with their line ends, 514 bytes counted a record,
// the next numbered file opened when the count passes the size limit, and the files made visible
// under their names only when the run ends well.
//
// Files are named <location>W2REPORT.<n> (the location is a prefix, nothing is inserted). While the
// run writes, each file is <name>.part beside its final place; CloseFile renames them all, so a run
// that fails or is killed leaves no file that looks finished. Every open, write, close and rename
// is checked: a failure throws Efw2FileError naming the file, and Abandon removes the run's files.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vosk::efw2 {

class Efw2FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The size limit of the job property "MMRefMaxSize": its first nine characters read as a decimal
// number; absent or not a number is 0, that is one record a file.
long long MaxFileSize(std::string_view property);

// Whether the company `co` is one of the job property "MMRefCompanies": "|" + co + "|" occurs in it.
bool CompanySelected(std::string_view companies, std::string_view co);

class WageFileWriter {
public:
    // `location`: the prefix of the file names; `state`: the file's state code ("AL" has no line
    // ends).
    WageFileWriter(std::string location, long long maxSize, std::string state);
    ~WageFileWriter();  // a writer dropped without CloseFile abandons its files
    WageFileWriter(const WageFileWriter&) = delete;
    WageFileWriter& operator=(const WageFileWriter&) = delete;

    // Writes a 512-character record and its line end (opening W2REPORT.1 at the first record),
    // counts 514 and, past the limit, opens the next file at once.
    void WriteRecord(std::string_view record);
    // Closes the current file (if any) and opens the next number.
    void OpenNextFile();
    // Opens the next file when the byte count exceeds the limit.
    void CheckFileSize();

    // Writes RF as the last record without opening a file after it, closes the file, renames
    // every file of the run to its name (removing higher-numbered W2REPORT files an earlier run
    // left, so the set on disk is this run's) and returns the closing message.
    std::string CloseFile(std::string_view finalRecord);
    // Closes and removes every file of the run, renamed or not. Never throws.
    void Abandon() noexcept;

    bool isOpen() const { return file_ != nullptr; }
    int fileCount() const { return number_; }
    long long byteCount() const { return bytes_; }
    std::string FileName(int n) const;

private:
    void Write(std::string_view bytes);
    void CloseCurrent();

    std::string location_, state_;
    long long maxSize_;
    std::FILE* file_ = nullptr;
    int number_ = 0;
    long long bytes_ = 0;
    int renamed_ = 0;    // files already under their names
    bool done_ = false;  // closed well, or abandoned
};

}  // namespace vosk::efw2
