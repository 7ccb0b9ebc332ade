// COleDateTime: a DATE (days since 1899-12-30, the fraction the time of day) with a status, and
// COleDateTimeSpan: a length of time in days with a status.
//
// A value is `valid`, `invalid` (built from fields out of range, a failed parse, arithmetic that
// left the range 100-01-01 .. 9999-12-31 23:59:59) or `null` (no value). The field readers answer
// AFX_OLE_DATETIME_ERROR (-1) unless the value is valid; Format gives "" for null and
// "Invalid DateTime" for invalid. Fields are read after rounding to the nearest second.
//
// Arithmetic works on the continuous time line: before day 0 a DATE's whole part counts back while
// its fraction counts forward (-1.25 is 1899-12-29 06:00), so a DATE is first turned into a plain
// count of days, added to, and turned back.
//
// GetCurrentTime reads the process clock (platform/mfc/clock.h), which tests may fix.
#pragma once

#include <functional>

#include "platform/com/datetime.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

constexpr int AFX_OLE_DATETIME_ERROR = -1;

namespace vosk {
// Replaces the clock that COleDateTime::GetCurrentTime reads: `now` answers the current local date
// and time as a DATE. An empty function restores the system clock. Safe to call from any thread.
void SetClockForTesting(std::function<DATE()> now);
// The current local date and time (whole seconds) from the clock.
DATE CurrentLocalTime();
}  // namespace vosk

class COleDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTimeSpan() = default;
    COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
        SetDateTimeSpan(days, hours, minutes, seconds);
    }

    void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds);
    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    // Totals are exact fractions (of the span rounded to the nearest second, except days).
    double GetTotalDays() const { return m_span; }
    double GetTotalHours() const;
    double GetTotalMinutes() const;
    double GetTotalSeconds() const;
    // Components: whole days, then hours (-23..23), minutes and seconds (-59..59), all with the
    // sign of the span.
    LONG GetDays() const;
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;

    operator double() const { return m_span; }
    COleDateTimeSpan& operator=(double days) {
        m_span = days;
        m_status = valid;
        return *this;
    }

    COleDateTimeSpan operator+(const COleDateTimeSpan& other) const;
    COleDateTimeSpan operator-(const COleDateTimeSpan& other) const;
    COleDateTimeSpan operator-() const;
    COleDateTimeSpan& operator+=(const COleDateTimeSpan& other) { return *this = *this + other; }
    COleDateTimeSpan& operator-=(const COleDateTimeSpan& other) { return *this = *this - other; }

    bool operator==(const COleDateTimeSpan& o) const { return m_status == o.m_status && m_span == o.m_span; }
    bool operator!=(const COleDateTimeSpan& o) const { return !(*this == o); }
    bool operator<(const COleDateTimeSpan& o) const { return m_span < o.m_span; }
    bool operator>(const COleDateTimeSpan& o) const { return m_span > o.m_span; }
    bool operator<=(const COleDateTimeSpan& o) const { return m_span <= o.m_span; }
    bool operator>=(const COleDateTimeSpan& o) const { return m_span >= o.m_span; }

    // %D total days, %H hours, %M minutes, %S seconds (two digits each), %% a percent sign.
    CString Format(const char* format) const;

    double m_span = 0.0;
    DateTimeSpanStatus m_status = valid;
};

class COleDateTime {
public:
    enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

    // The current local date and time, to the second, from the process clock.
    static COleDateTime GetCurrentTime();

    COleDateTime() = default;
    COleDateTime(DATE date) : m_dt(date) { CheckRange(); }
    COleDateTime(int year, int month, int day, int hour, int minute, int second) {
        SetDateTime(year, month, day, hour, minute, second);
    }
    // Milliseconds are ignored; fields out of range give the status invalid.
    COleDateTime(const SYSTEMTIME& st);
    // A VT_DATE as it stands, VT_NULL as null, anything else converted as OLE Automation converts
    // to VT_DATE (invalid when that fails).
    COleDateTime(const VARIANT& v);

    COleDateTime& operator=(DATE date) {
        m_dt = date;
        m_status = valid;
        CheckRange();
        return *this;
    }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }
    operator DATE() const { return m_dt; }

    // 0 on success; 1, with the status invalid, when a field is out of range (no normalisation:
    // 2 / 30 is refused, not moved to March).
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
    // The time of day on day 0 (1899-12-30).
    int SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
    int GetDayOfYear() const;  // 1 = 1 January
    // The fields (milliseconds 0); false, leaving st alone, unless the value is valid.
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    // Reads en-US text: "1/31/2024", "1/31/24", "2024-01-31", "2024-01-31T10:05:00", "Jan 31, 2024",
    // each with an optional time "10:05[:00] [AM|PM]", or a time alone (on day 0). With
    // VAR_DATEVALUEONLY the time is dropped, with VAR_TIMEVALUEONLY the date. On failure answers
    // false and leaves the value 0 with the status invalid; a null text does the same.
    bool ParseDateTime(const char* text, DWORD flags = 0, LCID lcid = LOCALE_USER_DEFAULT);

    // The en-US text as OLE Automation writes a date: "1/31/2024", "1/31/2024 10:05:00 AM",
    // "10:05:00 AM" (the time is left out at midnight, the date on day 0); flags VAR_*VALUEONLY.
    CString Format(DWORD flags = 0, LCID lcid = LOCALE_USER_DEFAULT) const;
    // strftime-style codes: %a %A %b %B %c %d %H %I %j %m %M %p %S %U %w %W %x %X %y %Y %z %Z %%;
    // "#" after "%" drops leading zeros (%#m/%#d/%Y gives "2/9/2024") and gives the long forms of
    // %#c and %#x.
    CString Format(const char* format) const;

    bool operator==(const COleDateTime& o) const { return m_status == o.m_status && m_dt == o.m_dt; }
    bool operator!=(const COleDateTime& o) const { return !(*this == o); }
    bool operator<(const COleDateTime& o) const;
    bool operator>(const COleDateTime& o) const { return o < *this; }
    bool operator<=(const COleDateTime& o) const { return !(o < *this); }
    bool operator>=(const COleDateTime& o) const { return !(*this < o); }

    COleDateTime operator+(const COleDateTimeSpan& span) const;
    COleDateTime operator-(const COleDateTimeSpan& span) const;
    COleDateTime& operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }
    COleDateTime& operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }
    COleDateTimeSpan operator-(const COleDateTime& other) const;

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;

private:
    void CheckRange();
    bool Parts(vosk::DateParts* out) const;
};
