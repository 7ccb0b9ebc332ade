#include "platform/mfc/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Whether another thread can take the section right now.
bool FreeForOthers(CCriticalSection& cs) {
    bool got = false;
    std::thread([&] {
        got = cs.Lock(0) != FALSE;
        if (got) cs.Unlock();
    }).join();
    return got;
}

TEST(CCriticalSection, IsReentrantAndOnlyItsOwnerCanUnlock) {
    CCriticalSection cs;
    EXPECT_TRUE(cs.Lock());
    EXPECT_TRUE(cs.Lock());  // the holder locks again without blocking
    EXPECT_FALSE(FreeForOthers(cs));
    bool foreignUnlock = true;
    std::thread([&] { foreignUnlock = cs.Unlock() != FALSE; }).join();
    EXPECT_FALSE(foreignUnlock);
    EXPECT_TRUE(cs.Unlock());
    EXPECT_FALSE(FreeForOthers(cs));  // still held once
    EXPECT_TRUE(cs.Unlock());
    EXPECT_TRUE(FreeForOthers(cs));
    EXPECT_FALSE(cs.Unlock());  // not held: refused, nothing broken
    EXPECT_TRUE(FreeForOthers(cs));
}

TEST(CCriticalSection, TimedLockWaitsForTheHolderOrGivesUp) {
    CCriticalSection cs;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        cs.Lock();
        held = true;
        while (!release) std::this_thread::yield();
        cs.Unlock();
    });
    while (!held) std::this_thread::yield();
    EXPECT_FALSE(cs.Lock(20));  // held elsewhere for longer than the wait
    EXPECT_FALSE(cs.Unlock());  // the failed wait left nothing to unlock
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    EXPECT_TRUE(cs.Lock(10000));  // released during the wait
    EXPECT_FALSE(FreeForOthers(cs));
    EXPECT_TRUE(cs.Unlock());
    holder.join();
    releaser.join();
    EXPECT_TRUE(FreeForOthers(cs));
}

TEST(CSingleLock, ReleasesOnEveryWayOutOfItsScope) {
    CCriticalSection cs;
    {
        CSingleLock lock(&cs, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(lock.Lock());  // already held: no second count
        EXPECT_FALSE(FreeForOthers(cs));
    }
    EXPECT_TRUE(FreeForOthers(cs));

    try {
        CSingleLock lock(&cs, TRUE);
        throw std::runtime_error("fails inside the lock");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOthers(cs));

    CSingleLock manual(&cs);
    EXPECT_FALSE(manual.IsLocked());
    EXPECT_TRUE(manual.Lock());
    EXPECT_TRUE(manual.Unlock());
    EXPECT_FALSE(manual.IsLocked());
    EXPECT_TRUE(manual.Unlock());
    EXPECT_TRUE(FreeForOthers(cs));
}

TEST(CSingleLock, SerialisesThreads) {
    CCriticalSection cs;
    int counter = 0;  // guarded by cs only
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CSingleLock lock(&cs, TRUE);
            CSingleLock nested(&cs, TRUE);  // re-entry from the same thread
            ++counter;
        }
    };
    // A thread that waits with a timeout competes with the ones that wait without.
    auto timed = [&] {
        for (int i = 0; i < 2000; ++i) {
            while (!cs.Lock(1)) {
            }
            ++counter;
            cs.Unlock();
        }
    };
    std::thread t1(work), t2(work), t3(work), t4(timed);
    t1.join();
    t2.join();
    t3.join();
    t4.join();
    EXPECT_EQ(counter, 62000);
}

}  // namespace
