#include "outside/kvtmisc/dates.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/com/codepage.h"
#include "platform/com/datetime.h"

namespace vosk::kvtmisc {

void SetClock(std::function<DATE()> now) {
    SetClockForTesting(std::move(now));
}

DATE Now() {
    return CurrentLocalTime();
}

CString DateToPropertyText(DATE date) {
    DateParts p{};
    if (!PartsFromDate(date, &p)) return CString();
    CString text;
    if (p.hour == 0 && p.minute == 0 && p.second == 0) {
        text.Format("%02d/%02d/%04d", p.month, p.day, p.year);
    } else {
        text.Format("%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year, p.hour, p.minute, p.second);
    }
    return text;
}

bool PropertyTextToDate(const char* text, DATE* out) {
    if (!text || !*text) return false;
    // A 24-hour time after the date ("01/31/2024 13:05:00") is what DateToPropertyText writes.
    std::string s(text);
    const auto space = s.find(' ');
    if (space != std::string::npos) {
        int h = 0, m = 0, sec = 0;
        char tail = 0;
        const std::string time = s.substr(space + 1);
        if (std::sscanf(time.c_str(), "%d:%d:%d%c", &h, &m, &sec, &tail) == 3 && h >= 0 && h < 24) {
            DATE day = 0;
            if (!ParseDateText(AnsiToUtf16(s.substr(0, space)), &day)) return false;
            DateParts p{};
            if (!PartsFromDate(day, &p)) return false;
            return DateFromParts(p.year, p.month, p.day, h, m, sec, out);
        }
    }
    return ParseDateText(AnsiToUtf16(s), out);
}

}  // namespace vosk::kvtmisc

COleDateTime TODAY() {
    return COleDateTime(std::floor(vosk::kvtmisc::Now()));
}

int IsGood(const COleDateTime& date) {
    if (date.GetStatus() != COleDateTime::valid) return 0;
    const DATE d = date;
    // 2.0 is 1900-01-01.
    return std::isfinite(d) && d > 2.0 && d <= VOSK_DATE_MAX ? 1 : 0;
}

int Age(const COleDateTime& later, const COleDateTime& earlier) {
    vosk::DateParts a{}, b{};
    if (later.GetStatus() != COleDateTime::valid || earlier.GetStatus() != COleDateTime::valid) return 0;
    if (!vosk::PartsFromDate(later, &a) || !vosk::PartsFromDate(earlier, &b)) return 0;
    if (std::floor(DATE(later)) < std::floor(DATE(earlier))) return -Age(earlier, later);
    int years = a.year - b.year;
    if (a.month < b.month || (a.month == b.month && a.day < b.day)) --years;
    return years;
}

namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

COleDateTime InvalidDate() {
    COleDateTime d;
    d.SetStatus(COleDateTime::invalid);
    return d;
}

}  // namespace

int Quarter(const COleDateTime& date) {
    if (date.GetStatus() != COleDateTime::valid) return 0;
    const int month = date.GetMonth();
    return month < 1 ? 0 : (month - 1) / 3 + 1;
}

COleDateTime FirstDayInQuarter(const COleDateTime& date) {
    const int q = Quarter(date);
    if (q == 0) return InvalidDate();
    return COleDateTime(date.GetYear(), 3 * q - 2, 1, 0, 0, 0);
}

COleDateTime LastDayInQuarter(const COleDateTime& date) {
    const int q = Quarter(date);
    if (q == 0) return InvalidDate();
    const int year = date.GetYear();
    return COleDateTime(year, 3 * q, DaysInMonth(year, 3 * q), 0, 0, 0);
}

COleDateTime LastDayOfMonth(const COleDateTime& date) {
    if (date.GetStatus() != COleDateTime::valid || date.GetMonth() < 1) return InvalidDate();
    const int year = date.GetYear();
    const int month = date.GetMonth();
    return COleDateTime(year, month, DaysInMonth(year, month), 0, 0, 0);
}

COleDateTime ParseDate(const char* text) {
    COleDateTime date;
    if (!text || !date.ParseDateTime(text)) return InvalidDate();
    return date;
}
