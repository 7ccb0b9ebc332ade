#include "platform/mfc/sync.h"

#include <algorithm>
#include <chrono>

bool CCriticalSection::Acquire(DWORD timeout) {
    // A short spin first: sections guard short stretches, and a holder on another core is
    // usually done before a sleep would pay off.
    for (int i = 0; i < 64; ++i) {
        int expected = 0;
        if (state_.load(std::memory_order_relaxed) == 0 &&
            state_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
        std::this_thread::yield();
    }
    if (timeout == INFINITE) {
        // Marks the section as slept on (2) while taking or waiting for it; whoever gives it back
        // then wakes one sleeper.
        while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
        return true;
    }
    // A finite wait polls (a wait on the atomic cannot time out), with pauses that grow up to a
    // millisecond and never run past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        int expected = 0;
        if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

void CCriticalSection::Wake() {
    state_.notify_one();
}
