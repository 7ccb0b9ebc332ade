#include "platform/mfc/sync.h"

#include <chrono>

BOOL CCriticalSection::Lock(DWORD timeout) {
    if (timeout == INFINITE) {
        m_.lock();
    } else if (!m_.try_lock_for(std::chrono::milliseconds(timeout))) {
        return FALSE;
    }
    owner_.store(std::this_thread::get_id());
    ++depth_;
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    // Releasing a lock another thread holds (or nobody holds) would corrupt the mutex.
    if (owner_.load() != std::this_thread::get_id() || depth_ == 0) return FALSE;
    if (--depth_ == 0) owner_.store(std::thread::id());
    m_.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_object(object) {
    if (initialLock) Lock();
}

CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    if (m_locked) return TRUE;
    if (!m_object) return FALSE;
    m_locked = m_object->Lock(timeout);
    return m_locked;
}

BOOL CSingleLock::Unlock() {
    if (m_locked && m_object) {
        m_object->Unlock();
        m_locked = FALSE;
    }
    return TRUE;
}
