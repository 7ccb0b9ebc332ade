// Synchronisation objects: CCriticalSection is a re-entrant lock (the thread that holds it may
// lock it again and must unlock it as often); CSingleLock holds one for a scope and releases it in
// its destructor, so every way out of the scope, an exception included, unlocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/com/types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;

// Taking and giving back a free or already held section costs a few instructions, less than a
// call: left to itself the compiler often keeps them out of line (a lock's destructor, a virtual
// member of a final class), so they are inlined by force. What may wait or wake stays out of line.
#if defined(__GNUC__)
#define VOSK_SYNC_INLINE [[gnu::always_inline]] inline
#else
#define VOSK_SYNC_INLINE inline
#endif

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    // TRUE once the object is held; a finite timeout (milliseconds) may give up and return FALSE.
    virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection final : public CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    VOSK_SYNC_INLINE BOOL Lock() { return Lock(INFINITE); }
    // The free section and the one held already are taken here, inline: most sections are only
    // ever taken by one thread, and the call would cost more than the taking. The class is final,
    // so a section named by its own type is locked without a look at its virtual table. A section
    // another thread holds is waited for out of line (Acquire).
    VOSK_SYNC_INLINE BOOL Lock(DWORD timeout) override {
        const Owner self = Self();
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
    // FALSE, changing nothing, when the calling thread does not hold the section. Inline too; only
    // the waking of a thread that sleeps on the section is out of line (Wake).
    VOSK_SYNC_INLINE BOOL Unlock() override {
        // Releasing a lock another thread holds (or nobody holds) would corrupt it.
        if (owner_.load(std::memory_order_relaxed) != Self() || depth_ == 0) return FALSE;
        if (--depth_ > 0) return TRUE;
        owner_.store(Owner{}, std::memory_order_relaxed);
        if (state_.exchange(0, std::memory_order_release) == 2) Wake();
        return TRUE;
    }

private:
    // The calling thread's identity. On x86-64 Linux it is the address of the thread's control
    // block, which the thread register holds (one instruction; pthread_self answers the same
    // value through a library call, twice for every lock and unlock). Elsewhere, the standard id.
#if defined(__x86_64__) && defined(__linux__)
    using Owner = std::uintptr_t;
    VOSK_SYNC_INLINE static Owner Self() noexcept {
#if defined(__clang__)
        Owner self;
        asm("mov %%fs:0, %0" : "=r"(self));
        return self;
#else
        return reinterpret_cast<Owner>(__builtin_thread_pointer());
#endif
    }
#else
    using Owner = std::thread::id;
    VOSK_SYNC_INLINE static Owner Self() noexcept {
        return std::this_thread::get_id();
    }
#endif

    // Waits for the section to come free and takes it; FALSE when the timeout passes first.
    bool Acquire(DWORD timeout);
    // Wakes one thread sleeping on the section just given back.
    void Wake();

    // 0 free, 1 held, 2 held and a thread may be sleeping on it. Taking a free section is one
    // compare-and-swap; giving it back wakes a sleeper only when there may be one.
    std::atomic<int> state_{0};
    // The holder (Owner{} when none); only the holder itself ever stores its own identity here,
    // so a thread that reads its own identity holds the section and may count one more level
    // without touching state_.
    std::atomic<Owner> owner_{};
    int depth_ = 0;  // touched only by the owner
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE) : m_object(object) {
        if (initialLock) Lock();
    }
    // A critical section (nearly every lock) is locked and unlocked through its own type, without
    // a virtual call, and inline (see VOSK_SYNC_INLINE).
    VOSK_SYNC_INLINE explicit CSingleLock(CCriticalSection* section, BOOL initialLock = FALSE)
        : m_object(section), m_section(section) {
        if (initialLock) Lock();
    }
    VOSK_SYNC_INLINE ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // Locking a lock already held by this CSingleLock does nothing and answers TRUE.
    VOSK_SYNC_INLINE BOOL Lock(DWORD timeout = INFINITE) {
        if (m_locked) return TRUE;
        if (!m_object) return FALSE;
        m_locked = m_section ? m_section->Lock(timeout) : m_object->Lock(timeout);
        return m_locked;
    }
    // Unlocking a lock not held does nothing and answers TRUE. (Only Lock sets m_locked, and only
    // with an object: a held lock always has one.)
    VOSK_SYNC_INLINE BOOL Unlock() {
        if (m_locked) {
            if (m_section)
                m_section->Unlock();
            else
                m_object->Unlock();
            m_locked = FALSE;
        }
        return TRUE;
    }
    BOOL IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    CCriticalSection* m_section = nullptr;  // m_object, when it is a critical section
    BOOL m_locked = FALSE;
};
