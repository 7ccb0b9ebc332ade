// Named locks kept in the database, so they hold across every process that uses it.
//
// A lock is a row of the DBLocks table per holder. A hold taken with automatic release on
// belongs to its process: the object's destruction frees it, and when the process dies
// without freeing it (a crash, a kill) the next process that asks for the lock finds the
// holder gone (process id, start time and boot of the same host) and takes the lock back. A
// hold taken with automatic release off is detached from its process on purpose: it stays
// after the object and the process end, until a step frees it by name (an object made with
// the release flag set, or ReleaseByName).
#pragma once

#include <memory>
#include <string>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

namespace vosk::sql {
class Connection;
}

class CKVTDatabaseLockResource {
public:
    static constexpr DWORD kWaitForever = 0xFFFFFFFF;

    // `releaseOnDestroy`: when the object goes away it frees the named lock, whoever holds it
    // (the way a later step frees a lock that an earlier step took and kept). Throws
    // CDBException* when the data source cannot be opened.
    CKVTDatabaseLockResource(const char* dsn, const char* name, BOOL releaseOnDestroy = FALSE);
    virtual ~CKVTDatabaseLockResource();
    CKVTDatabaseLockResource(const CKVTDatabaseLockResource&) = delete;
    CKVTDatabaseLockResource& operator=(const CKVTDatabaseLockResource&) = delete;

    // Up to `tries` attempts, each waiting up to `waitSeconds` (kWaitForever: no limit) for
    // the lock to come free. TRUE once held.
    BOOL Lock(DWORD tries = 1, DWORD waitSeconds = kWaitForever);
    // One attempt, no wait.
    BOOL TryAcquireLock();
    // Frees this object's hold.
    void Unlock();
    // Automatic release on (the default): the hold ends with the object and with its process.
    // Off: the hold stays until freed by name.
    void SetAutoRelease(BOOL autoRelease);
    BOOL IsLocked() const { return held_; }
    const CString& GetName() const { return name_; }

    // Frees the named lock on the data source: the hold of the oldest detached holder, else
    // of the oldest holder. TRUE when a hold was freed.
    static BOOL ReleaseByName(const char* dsn, const char* name);

protected:
    // mode 'X' holds alone; holds of mode 'S' admit each other.
    BOOL TryAcquire(char mode);

private:
    CString dsn_, name_;
    std::string holderId_;
    BOOL releaseOnDestroy_;
    BOOL autoRelease_ = TRUE;
    bool held_ = false;
};

// The same lock, under the name the payroll steps use with the release flag.
class CKVTDatabaseLockResourceEx : public CKVTDatabaseLockResource {
public:
    using CKVTDatabaseLockResource::CKVTDatabaseLockResource;
};

// A lock with two sides: any number of writers hold it together, a reader holds it alone
// (a synchronisation that reads the whole database waits until no calculation writes).
class CKVTDatabaseSRMWLock : public CKVTDatabaseLockResource {
public:
    using CKVTDatabaseLockResource::CKVTDatabaseLockResource;
    // One attempt, no wait, as a writer (shared with other writers) or as the reader.
    BOOL TryAcquireLock(BOOL writer = TRUE) { return TryAcquire(writer ? 'S' : 'X'); }
};
