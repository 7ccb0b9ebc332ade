// One NACHA ACH file: its name, its stream, and the counters, entry hash, totals and running
// trace number of the whole file and of the current batch. It writes the file header, the batch
// controls, the file control, the 9-filled blocking lines and free text blocks around the NACHA
// content; the batch objects (AchEntries.h) write the batch headers, entries and addenda into it.
//
// Records are 94 characters, each followed by CR LF. They go to the file through a fixed-size
// buffer (flushed at every batch control and at the end), so memory does not grow with the
// number of entries. Dollar totals are kept in whole cents.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vosk::ach {

// The local date and time the file is stamped with (the file name, the file header, the X12 text).
using AchClock = std::function<std::tm()>;
AchClock LocalClock();

class CAchFile {
public:
    // Chooses the name and opens the file. The directory is trimmed and gets a "/" unless it
    // ends in one (or in "\"); a non-empty file name is used as it is (trimmed), else the first
    // free "Ach%m%d.NNN" of 001 to 998. isOpen tells whether the file opened; openError why not.
    //
    // A staged file is written beside its final name, as "." + name + ".partial" (locked while
    // it is written, so two runs never share one), and appears under its final name only when
    // Publish renames it into place; dropped unpublished, it is removed. A run killed while
    // writing leaves no file under the final name, and the next run takes the partial over.
    CAchFile(std::string_view outputDirectory, std::string_view fileName, AchClock clock = LocalClock(),
             bool staged = false);
    ~CAchFile();
    CAchFile(const CAchFile&) = delete;
    CAchFile& operator=(const CAchFile&) = delete;

    bool WriteFileHeader(std::string_view immediateDestination, std::string_view immediateOrigin,
                         std::string_view fileIdModifier, std::string_view immediateDestinationName,
                         std::string_view immediateOriginName, std::string_view referenceCode);
    bool WriteBatchControl();
    bool WriteFileControl();
    bool BlockWithNines();
    // A text block (a login or logout text): trailing white space dropped, each line ended by
    // one CR LF. Not a record: lineCount does not change.
    bool WriteRaw(std::string_view text);

    // Writes one 94-character record and its CR LF; lineCount plus one. True when the stream is good.
    bool WriteRecord(const char* record);
    // Adds one to the running trace number; false (nothing changed) when its seven-digit sequence
    // is used up or the trace number is not a 15-digit number.
    bool AdvanceTraceNumber();
    // Whether the trace number can be advanced once more.
    bool TraceNumberCanAdvance() const;
    bool Good() const;
    // Flushes and closes the file; later writes fail. The destructor closes too.
    bool Close();
    // A staged file: flushed to the disk, closed and renamed to fileName (a generated name is
    // never put over a file that appeared meanwhile). False, with openError set, when any of it
    // failed; the partial file is removed then.
    bool Publish();
    // A staged file: everything written so far on the disk, the file still open and locked (so
    // that it can be read back whole before it is published). False when any of it failed.
    bool Flush();
    // A staged file: closed and its partial file removed; nothing appears under fileName.
    void Discard();
    // Puts `bytes` under `path` as a published file would be put: written to its locked partial
    // file, on the disk, then linked into place (never over a file already there). False, with
    // `error` set and no partial file left, when any of it failed.
    static bool PlaceBytes(const std::string& path, std::string_view bytes, std::string& error);
    // Where a staged file is written until it is published (empty when not staged).
    const std::string& partialName() const { return partialName_; }

    // The clock's current local date and time.
    std::tm Now() const { return clock_(); }

    int isOpen = 0;
    std::string openError;
    int batchNumber = 1;
    int blockCount = 0;
    std::int64_t fileEntryCount = 0;
    std::int64_t fileEntryHash = 0;
    std::int64_t fileDebitCents = 0;
    std::int64_t fileCreditCents = 0;
    std::int64_t batchEntryCount = 0;
    std::int64_t batchEntryHash = 0;
    std::int64_t batchDebitCents = 0;
    std::int64_t batchCreditCents = 0;
    std::int64_t lineCount = 0;
    std::string batchCompanyId;
    std::string batchOdfi;
    std::string fileName;
    std::string traceNumber;  // set by the driver after the file header: the ODFI and "0000000"
    std::string serviceClassCode;

private:
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
    bool staged_ = false;
    bool generated_ = false;
    bool published_ = false;
    std::string partialName_;
    AchClock clock_;
};

}  // namespace vosk::ach
