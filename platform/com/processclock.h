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

namespace vosk {

namespace processclock_detail {

// Seconds to add to the system's clock; 0 when VOSK_CLOCK is not set or does not parse.
inline std::chrono::seconds ShiftFromEnvironment() {
    const char* text = std::getenv("VOSK_CLOCK");
    if (!text || !*text) return std::chrono::seconds(0);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long long epoch = 0;
    int n = std::sscanf(text, "%d-%d-%d %d:%d:%d@%lld", &year, &month, &day, &hour, &minute, &second, &epoch);
    if (n < 6 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::chrono::seconds(0);
    std::tm wanted{};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = second;
    wanted.tm_isdst = -1;
    const std::time_t target = std::mktime(&wanted);
    if (target == static_cast<std::time_t>(-1)) return std::chrono::seconds(0);
    const long long anchor = n == 7 ? epoch : static_cast<long long>(std::time(nullptr));
    return std::chrono::seconds(static_cast<long long>(target) - anchor);
}

inline std::chrono::seconds Shift() {
    static const std::chrono::seconds shift = ShiftFromEnvironment();
    return shift;
}

}  // namespace processclock_detail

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
