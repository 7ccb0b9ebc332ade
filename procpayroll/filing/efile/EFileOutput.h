// What an e-file run writes from its specification's reports: the fixed outputs the job names
// (output files 1 to 10, the transmittal and the master transmittal data), the keyed reports in
// batch folders under the job's root directory with their related files and each folder's
// transmittal data, and the zip archives of those folders.
//
// Rules: every file is written under a staging name beside its own (name + ".vosk-part"); when
// all are written, each is synced to the disk and renamed onto its name, and their folders are
// synced, so that no file stands half written or empty under its name after a kill or a power
// cut, and a file of an earlier run is replaced whole, never extended (a name that is no regular
// file, such as a device, is written to as it is). A staging file a dead run left is removed at
// the run's start (the job's fixed names) or emptied when its name is written again (a keyed
// report's). A report or transmittal data file is appended to only when this run made it. A file
// failure stops the writing with an error naming the file and the system's error code, and the
// run then removes every file it made (Discard). File and folder names the specification gives
// stay inside their folder. The root directory is never archived or removed.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/mfc/cstring.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll::filing {

// One batch folder of a run, in creation order: the batch key its reports share, the reports
// placed in it (comma-separated) and its sequence number among the folders of that key (1, 2 ...).
struct CFileBatchInfo {
    CString batchKey;
    CString reportKeys;
    LONG sequence = 1;
};

// The job's names of the outputs. Output file n is outputFiles[n - 1]; a report extension the
// specification gives changes the name here for the rest of the job.
struct EFileNames {
    CString outputFiles[10];
    CString transmittal;
    CString masterTransmittalData;
    CString rootDirectory;
    CString taskCode;
};

class EFileOutput {
public:
    EFileOutput(ProcessorFrame& log, EFileNames& names, std::vector<CFileBatchInfo>& batches)
        : log_(log), names_(names), batches_(batches) {}

    // Writes the reports `helper` holds, grouped as the specification record `spec` says, then
    // archives them. False after a failure, which is reported.
    bool Write(IDispatch* helper, IDispatch* spec);
    // Removes every file this run made (staged or put in place), and the folders it made once empty.
    void Discard();
    // Removes the staging files a dead run left of the job's fixed names (the run's first work).
    void ClearDeadStaging();

    // What a staging name adds to its file's name.
    static constexpr const char* kStaging = ".vosk-part";

private:
    bool WriteFixed(IDispatch* helper);
    bool WriteKeyed(IDispatch* helper, IDispatch* spec);
    // Places the reports in batch folders by their batch keys.
    void Assign(IDispatch* helper, const std::vector<CString>& keys, LONG batchSize);
    // Writes one report's related files, its file and its folder's transmittal data; false when
    // the writing stops.
    bool WriteReport(IDispatch* helper, const CString& key, LONG batchSize);
    // Syncs each staged file, renames it onto its name and syncs the folders; false after a
    // failure (reported).
    bool Publish();
    void Archive();
    bool ZipUp(const CString& items, const CString& removeDir, const CString& folder, CString archive, int mode);

    // Opens `path` to write: appended to when this run made it, else created (emptied). Null
    // (errno set) when it cannot be opened.
    std::FILE* Open(const CString& path);
    // Opens `path` as Open does, writes the text and closes it: 0, or the system's error code.
    int WriteFile(const CString& path, const CString& text);
    // Makes the folder (with its parents), noting the ones made.
    void MakeFolder(const CString& path);
    // Whether a name the specification gives stays inside the folder it is put in; a name that
    // does not is reported as an error.
    bool Contained(const CString& name, const char* what);

    ProcessorFrame& log_;
    EFileNames& names_;
    std::vector<CFileBatchInfo>& batches_;
    CString root_;
    CString batchFolder_;  // the batch folder of the last key placed, relative to the root
    CString current_;      // the folder of the last report written, relative to the root
    CString batchArchive_, reportArchive_;
    int written_ = 0;
    std::vector<CString> createdBatchFolders_, createdReportFolders_, looseFiles_;
    std::set<std::string> made_;          // files this run created or emptied
    std::vector<std::string> madeOrder_;  // the same, in order
    std::vector<std::string> madeFolders_;
    std::vector<std::string> published_;  // the files put in place, in order
    std::set<std::string> direct_;        // names written as they are (no regular file)
};

}  // namespace vosk::procpayroll::filing
