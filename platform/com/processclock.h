// The wall clock every clock of the system starts from: the system's own, unless the environment
// variable VOSK_CLOCK moves it.
//
//   VOSK_CLOCK="YYYY-MM-DD HH:MM:SS@EPOCH"
//
// makes the process's clock read that local date and time at the real moment EPOCH (seconds since
// 1970, as `date +%s` prints them) and run on from there at the real pace. Every process given the
// same text reads the same time at the same moment, so a day of a bureau's work can be replayed on
// another day: the demo's year pays each payroll on its own processing day, which is the day its
// bank file is created on. Without "@EPOCH" the moment the process first reads the clock is taken.
// A text that does not parse is ignored, and the clock is the system's.
//
// Header only, so the libraries that keep no other link between them (the SQL layer, the bank
// file writer) read one and the same rule.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vosk {

namespace processclock_detail {

// The clock VOSK_CLOCK sets: how far it stands from the system's, and the text that gives another
// process the same clock (the moment with its anchor, "YYYY-MM-DD HH:MM:SS@EPOCH"; "" when the
// clock is the system's).
struct Setting {
    std::chrono::seconds shift{0};
    std::string text;
};

inline Setting SettingFromEnvironment() {
    const char* text = std::getenv("VOSK_CLOCK");
    if (!text || !*text) return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long long epoch = 0;
    int n = std::sscanf(text, "%d-%d-%d %d:%d:%d@%lld", &year, &month, &day, &hour, &minute, &second, &epoch);
    if (n < 6 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return {};
    std::tm wanted{};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = second;
    wanted.tm_isdst = -1;
    const std::time_t target = std::mktime(&wanted);
    if (target == static_cast<std::time_t>(-1)) return {};
    const long long anchor = n == 7 ? epoch : static_cast<long long>(std::time(nullptr));
    char canonical[64];
    std::snprintf(canonical, sizeof canonical, "%04d-%02d-%02d %02d:%02d:%02d@%lld", year, month, day, hour, minute,
                  second, anchor);
    return {std::chrono::seconds(static_cast<long long>(target) - anchor), canonical};
}

// Seconds to add to the system's clock; 0 when VOSK_CLOCK is not set or does not parse.
inline std::chrono::seconds ShiftFromEnvironment() { return SettingFromEnvironment().shift; }

inline const Setting& TheSetting() {
    static const Setting setting = SettingFromEnvironment();
    return setting;
}

inline std::chrono::seconds Shift() { return TheSetting().shift; }

}  // namespace processclock_detail

// The VOSK_CLOCK text that gives another process this process's clock, its anchor written out (a
// text without one is anchored at the moment this process first read the clock); "" when the
// process reads the system's clock.
inline const std::string& ProcessClockSetting() {
    return processclock_detail::TheSetting().text;
}

// How far VOSK_CLOCK moves the process's clock from the system's (0 when it does not).
inline std::chrono::seconds ProcessClockShift() {
    return processclock_detail::Shift();
}

// The process's current time (the system's clock, moved by VOSK_CLOCK).
inline std::chrono::system_clock::time_point ProcessClockNow() {
    return std::chrono::system_clock::now() + processclock_detail::Shift();
}

// The same as seconds since 1970, for the calls that take a time_t.
inline std::time_t ProcessClockTime() {
    return std::chrono::system_clock::to_time_t(ProcessClockNow());
}

}  // namespace vosk
