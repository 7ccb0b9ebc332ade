/*
 * Gives exceptions their text, their disposal and their throwing helpers. A catcher calls
 * GetErrorMessage, which gets the text from the virtual Describe and copies it into the caller's
 * buffer, then calls Delete last. For file errors, ErrnoToCause reduces an errno value to a cause,
 * and CFileException::Describe later turns the stored cause and file name into a sentence.
 */
#include "platform/mfc/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

BOOL CException::GetErrorMessage(char* buffer, UINT maxError, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    // The zero check must come before the subtraction below: maxError is unsigned, so 0 - 1 would
    // wrap to a huge limit.
    if (!buffer || maxError == 0) return FALSE;
    CString text = Describe();
    // Longer text is cut to leave room for the 0. "Invalid argument." has 17 characters, so with
    // maxError 8, n is 7 and the buffer holds "Invalid".
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), maxError - 1);
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = '\0';
    // Reports whether a description exists, not whether it fitted: cut text still gives TRUE.
    return text.IsEmpty() ? FALSE : TRUE;
}

void CException::Delete() {
    // The virtual destructor lets this free derived objects through a base pointer. The caller
    // must not touch the object afterwards.
    if (m_bAutoDelete > 0) delete this;
}

int CFileException::ErrnoToCause(int e) {
    // Several errno values share one cause, and unlisted ones become genericException.
    // removeCurrentDir, directoryFull and endOfFile never result from here, so code that needs
    // them must set them itself.
    switch (e) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case EBUSY:
        case ETXTBSY:
            return sharingViolation;
        case ENOLCK:
        case EDEADLK:
            return lockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        case ESPIPE:
        case EINVAL:
            return badSeek;
        case EIO:
            return hardIO;
        default:
            return genericException;
    }
}

CString CFileException::Describe() const {
    CString name = m_strFileName.IsEmpty() ? CString("an unnamed file") : m_strFileName;
    CString text;
    switch (m_cause) {
        case none:
            text = "No error occurred.";
            break;
        case fileNotFound:
            text.Format("%s was not found.", name);
            break;
        case badPath:
            text.Format("%s contains an invalid path.", name);
            break;
        case tooManyOpenFiles:
            text.Format("%s could not be opened because there are too many open files.", name);
            break;
        case accessDenied:
            text.Format("Access to %s was denied.", name);
            break;
        case invalidFile:
            text.Format("An invalid file handle was associated with %s.", name);
            break;
        case removeCurrentDir:
            text.Format("%s could not be removed because it is the current directory.", name);
            break;
        case directoryFull:
            text.Format("%s could not be created because the directory is full.", name);
            break;
        case badSeek:
            text.Format("Seek failed on %s.", name);
            break;
        case hardIO:
            text.Format("A hardware I/O error was reported while accessing %s.", name);
            break;
        case sharingViolation:
            text.Format("A sharing violation occurred while accessing %s.", name);
            break;
        case lockViolation:
            text.Format("A locking violation occurred while accessing %s.", name);
            break;
        case diskFull:
            text.Format("Disk full while accessing %s.", name);
            break;
        case endOfFile:
            text.Format("An attempt was made to access %s past its end.", name);
            break;
        // m_cause is a plain int, so this covers values outside the enum as well as
        // genericException.
        default:
            text.Format("An unexpected error occurred while accessing %s.", name);
            break;
    }
    return text;
}

void AfxThrowMemoryException() {
    throw new CMemoryException();
}
void AfxThrowNotSupportedException() {
    throw new CNotSupportedException();
}
void AfxThrowInvalidArgException() {
    throw new CInvalidArgException();
}
void AfxThrowUserException() {
    // This class does not override Describe, so GetErrorMessage returns FALSE for it.
    throw new CUserException();
}
void AfxThrowFileException(int cause, LONG osError, const char* fileName) {
    // The name is copied into a CString member, so the caller's buffer may die during unwinding;
    // null becomes an empty name.
    throw new CFileException(cause, osError, fileName);
}
void AfxThrowDBException(RETCODE retCode, const char* error, const char* stateNativeOrigin) {
    // A null error is stored as empty text, which makes GetErrorMessage return FALSE.
    throw new CDBException(retCode, error, stateNativeOrigin);
}
