// Synchronisation objects: CCriticalSection is a re-entrant lock (the thread that holds it may
// lock it again and must unlock it as often); CSingleLock holds one for a scope and releases it in
// its destructor, so every way out of the scope, an exception included, unlocks.
#pragma once

#include <atomic>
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
    // The free section and the one held already are taken here, inline: most sections are only
    // ever taken by one thread, and the call would cost more than the taking.
    BOOL Lock(DWORD timeout) override {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;  // held already: one more level
            return TRUE;
        }
        int expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed) &&
            !Acquire(timeout))
            return FALSE;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return TRUE;
    }
    // FALSE, changing nothing, when the calling thread does not hold the section.
    BOOL Unlock() override {
        // Releasing a lock another thread holds (or nobody holds) would corrupt it.
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id() || depth_ == 0) return FALSE;
        if (--depth_ > 0) return TRUE;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        if (state_.exchange(0, std::memory_order_release) == 2) Wake();
        return TRUE;
    }

private:
    // Waits for the section to come free and takes it; FALSE when the timeout passes first.
    bool Acquire(DWORD timeout);
    // Wakes one thread sleeping on the section just given back.
    void Wake();

    // 0 free, 1 held, 2 held and a thread may be sleeping on it. Taking a free section is one
    // compare-and-swap; giving it back wakes a sleeper only when there may be one.
    std::atomic<int> state_{0};
    // The holder; only the holder itself ever stores its own id here, so a thread that reads its
    // own id holds the section and may count one more level without touching state_.
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // touched only by the owner
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE) : m_object(object) {
        if (initialLock) Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // Locking a lock already held by this CSingleLock does nothing and answers TRUE.
    BOOL Lock(DWORD timeout = INFINITE) {
        if (m_locked) return TRUE;
        if (!m_object) return FALSE;
        m_locked = m_object->Lock(timeout);
        return m_locked;
    }
    // Unlocking a lock not held does nothing and answers TRUE.
    BOOL Unlock() {
        if (m_locked && m_object) {
            m_object->Unlock();
            m_locked = FALSE;
        }
        return TRUE;
    }
    BOOL IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    BOOL m_locked = FALSE;
};
