// Zip archives of the filing steps' output (on libzip), and the removal of a folder with what it
// holds.
#pragma once

#include "platform/mfc/cstring.h"

// Adds files to a zip archive, made when missing. An archive path whose last part has no
// extension gets ".zip", so an archive named after a folder never takes the folder's own place.
// Each call opens the archive, adds and closes it: an entry is in the archive on disk once the
// call answers non-zero. After a zero answer GetLastError tells why, naming the path.
class CZipRunner {
public:
    // `file` as one entry named by its file name, under the folder `inArchive` of the archive
    // (empty: at the top). `replace` non-zero: an entry of that name is replaced, else the add
    // fails on it.
    int Add(const CString& archive, const CString& inArchive, const CString& file, int replace);
    // Everything a folder holds, named by its path below the folder: `pattern` is the folder's
    // path followed by "*". The other arguments as Add's.
    int AddDirectory(const CString& archive, const CString& inArchive, const CString& pattern, int replace);
    CString GetLastError() const { return m_lastError; }

    // The archive's file for `archive` (with ".zip" when its last part has no extension).
    static CString ArchivePath(const CString& archive);

private:
    CString m_lastError;
};

// Removes the folder and everything below it; true when it is gone. An empty path or the file
// system's root is never removed.
bool DeleteDirectory(const CString& path);
