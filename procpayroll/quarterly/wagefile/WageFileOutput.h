// The files of a quarterly wage-file run: the data file, the master transmittal and the company
// listing, and the rules their names follow.
//
// A file is written as "<name>.part" beside its place, held under an exclusive lock while it is
// written, and renamed at the end of a good run once its bytes are on the disk (and the folder
// after the rename), so a run that fails, is killed or loses its power leaves no file that looks
// finished (and no earlier file of the name is lost before the new one is whole). A staged file a
// dead run left is taken over (emptied) by the next run that writes the name, or removed by
// RemoveStale. Texts go out in Windows-1252; every line ends with a carriage return and line
// feed, a line feed inside a text included, as the agencies' readers expect of these files.
#pragma once

#include <cstdio>
#include <string>

#include "platform/mfc/cstring.h"

namespace vosk::procpayroll::quarterly {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { Discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates "<name>.part" (emptying one a dead run left); false with `error` set when it cannot,
    // or when a live run is writing that name.
    bool Open(const CString& name, CString& error);
    bool IsOpen() const { return file_ != nullptr && !sealed_; }
    bool Sealed() const { return file_ != nullptr && sealed_; }
    const CString& Name() const { return name_; }
    // Appends the text, with the line end when `endLine`; false when the write fails.
    bool Write(const CString& text, bool endLine);
    // Writes the file through to the disk; false with `error` set when that fails (the staged
    // file is removed then). The file stays open under its staging name.
    bool Seal(CString& error);
    // Puts a sealed file under its name, closes it and puts the folder's entry on the disk; false
    // with `error` set when the rename fails (the staged file is removed then).
    bool Publish(CString& error);
    // Seal, then Publish.
    bool Commit(CString& error);
    // Closes and removes the staged file. Never fails.
    void Discard();
    // Removes "<name>.part" when no live run holds it (one a killed run left behind).
    static void RemoveStale(const CString& name);

private:
    std::FILE* file_ = nullptr;
    bool sealed_ = false;
    CString name_;
    bool failed_ = false;
};

// The data file's extension of a state: ".xml" for New Mexico, ".txt" for every other.
const char* DataFileExtension(const CString& state);
// `name` with its last four characters (a three-letter extension with its point) replaced by
// `extension`; a name shorter than four characters becomes the extension alone.
CString ReplaceExtension(const CString& name, const char* extension);
// The screen mode's data file from a temporary file path: the state and "_" put before the file
// name (after the last "/"; a path without one is left as it is), then the extension replaced.
CString ScreenDataFileName(const CString& tempPath, const CString& state);
// The ProgID of the state writer for a task code: "VoskProcPayroll.QtrWage" and the state (the
// first two letters, one of the 52 codes); empty when there is none, and for a California
// correction ("CA…-CR"), which has no writer.
CString WriterProgId(const CString& taskCode);

}  // namespace vosk::procpayroll::quarterly
