// The exception family. Exceptions are thrown as pointers to heap objects
// (`throw new CDBException(...)`, or AfxThrow...); whoever catches one owns it and ends it with
// Delete(), which frees it when it was made on the heap (the auto-delete flag, true by default).
// An exception object built on the stack must be made with autoDelete FALSE so Delete() leaves it.
#pragma once

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

class CException {
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    virtual ~CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Copies the description into buffer (at most maxError - 1 characters and a terminating 0)
    // and sets *helpContext to 0 when given. FALSE, with an empty buffer, when there is none.
    virtual BOOL GetErrorMessage(char* buffer, UINT maxError, UINT* helpContext = nullptr) const;
    // Frees the exception when it was made on the heap with auto-delete on.
    void Delete();

    BOOL m_bAutoDelete;

protected:
    // The description the exception gives; empty means it has none.
    virtual CString Describe() const { return CString(); }
};

class CSimpleException : public CException {
public:
    using CException::CException;
};

class CMemoryException : public CSimpleException {
public:
    using CSimpleException::CSimpleException;

protected:
    CString Describe() const override { return "Out of memory."; }
};

class CNotSupportedException : public CSimpleException {
public:
    using CSimpleException::CSimpleException;

protected:
    CString Describe() const override { return "An unsupported operation was attempted."; }
};

class CInvalidArgException : public CSimpleException {
public:
    using CSimpleException::CSimpleException;

protected:
    CString Describe() const override { return "Invalid argument."; }
};

class CUserException : public CSimpleException {
public:
    using CSimpleException::CSimpleException;
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The cause for a C library errno value (ENOENT → fileNotFound, ...).
    static int ErrnoToCause(int errnoValue);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

protected:
    CString Describe() const override;
};

using RETCODE = SHORT;
constexpr RETCODE SQL_SUCCESS = 0;
constexpr RETCODE SQL_SUCCESS_WITH_INFO = 1;
constexpr RETCODE SQL_NO_DATA = 100;
constexpr RETCODE SQL_ERROR = -1;
constexpr RETCODE SQL_INVALID_HANDLE = -2;

// A database failure: m_strError is the driver's message, m_strStateNativeOrigin its
// "State:...,Native:...,Origin:..." line and m_nRetCode the return code of the failing call.
class CDBException : public CException {
public:
    explicit CDBException(RETCODE retCode = SQL_SUCCESS) : m_nRetCode(retCode) {}
    CDBException(RETCODE retCode, const char* error, const char* stateNativeOrigin = nullptr)
        : m_nRetCode(retCode), m_strError(error), m_strStateNativeOrigin(stateNativeOrigin) {}

    RETCODE m_nRetCode;
    CString m_strError;
    CString m_strStateNativeOrigin;

protected:
    CString Describe() const override { return m_strError; }
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, const char* fileName = nullptr);
[[noreturn]] void AfxThrowDBException(RETCODE retCode, const char* error,
                                      const char* stateNativeOrigin = nullptr);
