// The process's clock moved by VOSK_CLOCK: the shift it reads, what it ignores.
#include "platform/com/processclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The seconds between two local times, as mktime counts them.
long long Local(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&t));
}

long long ShiftFor(const char* text) {
    if (text)
        ::setenv("VOSK_CLOCK", text, 1);
    else
        ::unsetenv("VOSK_CLOCK");
    long long s = vosk::processclock_detail::ShiftFromEnvironment().count();
    ::unsetenv("VOSK_CLOCK");
    return s;
}

TEST(ProcessClock, AMomentAndItsAnchorGiveTheSameShiftToEveryProcess) {
    const long long anchor = 1800000000;  // a real moment: 2027-01-15 08:00:00 UTC
    const std::string text = "2024-01-11 09:00:00@" + std::to_string(anchor);
    EXPECT_EQ(ShiftFor(text.c_str()), Local(2024, 1, 11, 9, 0, 0) - anchor);
}

TEST(ProcessClock, WithoutAnAnchorTheClockStartsAtTheMomentGiven) {
    const long long before = static_cast<long long>(std::time(nullptr));
    const long long shift = ShiftFor("2024-05-29 09:00:00");
    const long long after = static_cast<long long>(std::time(nullptr));
    EXPECT_LE(Local(2024, 5, 29, 9, 0, 0) - after, shift);
    EXPECT_GE(Local(2024, 5, 29, 9, 0, 0) - before, shift);
}

// A job queued by a process whose clock is moved carries the process's setting, and a worker that
// takes the job reads it: the two must read one clock, an anchor left out included.
TEST(ProcessClock, TheSettingGivesAnotherProcessTheSameClock) {
    for (const char* text : {"2024-05-29 09:00:00", "2025-01-15 09:04:00@1800000000"}) {
        ::setenv("VOSK_CLOCK", text, 1);
        const vosk::processclock_detail::Setting setting = vosk::processclock_detail::SettingFromEnvironment();
        EXPECT_EQ(setting.text.rfind(std::string(text).substr(0, 19) + "@", 0), 0u) << setting.text;
        EXPECT_EQ(ShiftFor(setting.text.c_str()), setting.shift.count()) << text;
    }
    ::unsetenv("VOSK_CLOCK");
    EXPECT_EQ(vosk::processclock_detail::SettingFromEnvironment().text, "");
    ::setenv("VOSK_CLOCK", "tomorrow", 1);
    EXPECT_EQ(vosk::processclock_detail::SettingFromEnvironment().text, "");
    ::unsetenv("VOSK_CLOCK");
}

TEST(ProcessClock, NoTextOrATextThatDoesNotParseLeavesTheSystemClock) {
    for (const char* text : {static_cast<const char*>(nullptr), "", "tomorrow", "2024-13-01 09:00:00",
                             "2024-01-11", "2024-01-11 25:00:00"})
        EXPECT_EQ(ShiftFor(text), 0) << (text ? text : "(unset)");
}

}  // namespace
