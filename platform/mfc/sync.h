// Synchronisation objects: CCriticalSection is a re-entrant lock (the thread that holds it may
// lock it again and must unlock it as often); CSingleLock holds one for a scope and releases it in
// its destructor, so every way out of the scope, an exception included, unlocks.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/com/types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    // TRUE once the object is held; a finite timeout (milliseconds) may give up and return FALSE.
    virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    BOOL Lock() { return Lock(INFINITE); }
    BOOL Lock(DWORD timeout) override;
    // FALSE, changing nothing, when the calling thread does not hold the section.
    BOOL Unlock() override;

private:
    std::recursive_timed_mutex m_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // touched only by the owner
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // Locking a lock already held by this CSingleLock does nothing and answers TRUE.
    BOOL Lock(DWORD timeout = INFINITE);
    // Unlocking a lock not held does nothing and answers TRUE.
    BOOL Unlock();
    BOOL IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    BOOL m_locked = FALSE;
};
