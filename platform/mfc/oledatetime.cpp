#include "platform/mfc/oledatetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/com/codepage.h"
#include "platform/com/processclock.h"
#include "platform/com/variant.h"

namespace vosk {
namespace {

std::mutex g_clockLock;
std::shared_ptr<const std::function<DATE()>> g_clock;

DATE SystemLocalTime() {
    std::time_t now = ProcessClockTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    DATE d = 0;
    DateFromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec > 59 ? 59 : tm.tm_sec, &d);
    return d;
}

}  // namespace

void SetClockForTesting(std::function<DATE()> now) {
    std::lock_guard<std::mutex> g(g_clockLock);
    if (now)
        g_clock = std::make_shared<const std::function<DATE()>>(std::move(now));
    else
        g_clock.reset();
}

DATE CurrentLocalTime() {
    std::shared_ptr<const std::function<DATE()>> clock;
    {
        std::lock_guard<std::mutex> g(g_clockLock);
        clock = g_clock;
    }
    // Called outside the lock, so a test clock may itself read or replace the clock.
    return clock ? (*clock)() : SystemLocalTime();
}

}  // namespace vosk

namespace {

// A DATE as a plain count of days on one continuous line, and back (see the header).
double Linear(DATE d) {
    if (d >= 0) return d;
    double whole = std::ceil(d);
    return whole - (d - whole);
}

DATE FromLinear(double x) {
    if (x >= 0) return x;
    double whole = std::floor(x);
    return whole + (whole - x);
}

constexpr double kSecondsPerDay = 86400.0;

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DayOfYear(const vosk::DateParts& p) {
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return kBefore[p.month - 1] + p.day + (p.month > 2 && IsLeap(p.year) ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// COleDateTimeSpan
// ---------------------------------------------------------------------------------------------

void COleDateTimeSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
    m_span = days + (hours * 3600.0 + minutes * 60.0 + seconds) / kSecondsPerDay;
    m_status = valid;
}

namespace {
long long SpanSeconds(double span) {
    return std::llround(span * kSecondsPerDay);
}
}  // namespace

double COleDateTimeSpan::GetTotalHours() const {
    return static_cast<double>(SpanSeconds(m_span)) / 3600.0;
}
double COleDateTimeSpan::GetTotalMinutes() const {
    return static_cast<double>(SpanSeconds(m_span)) / 60.0;
}
double COleDateTimeSpan::GetTotalSeconds() const {
    return static_cast<double>(SpanSeconds(m_span));
}
LONG COleDateTimeSpan::GetDays() const {
    return static_cast<LONG>(SpanSeconds(m_span) / 86400);
}
int COleDateTimeSpan::GetHours() const {
    return static_cast<int>(SpanSeconds(m_span) / 3600 % 24);
}
int COleDateTimeSpan::GetMinutes() const {
    return static_cast<int>(SpanSeconds(m_span) / 60 % 60);
}
int COleDateTimeSpan::GetSeconds() const {
    return static_cast<int>(SpanSeconds(m_span) % 60);
}

namespace {
// The status of a result of two operands: null wins over invalid, invalid over valid.
template <class S>
S Combine(S a, S b) {
    if (a == S::null || b == S::null) return S::null;
    if (a != S::valid || b != S::valid) return S::invalid;
    return S::valid;
}
}  // namespace

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const {
    COleDateTimeSpan r(m_span + other.m_span);
    r.m_status = Combine(m_status, other.m_status);
    if (r.m_status != valid) r.m_span = 0;
    return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const {
    COleDateTimeSpan r(m_span - other.m_span);
    r.m_status = Combine(m_status, other.m_status);
    if (r.m_status != valid) r.m_span = 0;
    return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-() const {
    COleDateTimeSpan r(-m_span);
    r.m_status = m_status;
    return r;
}

CString COleDateTimeSpan::Format(const char* format) const {
    if (m_status == null) return CString();
    if (m_status == invalid) return CString("Invalid DateTimeSpan");
    CString out;
    if (!format) return out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        CString piece;
        switch (*++p) {
            case 'D':
                piece.Format("%ld", static_cast<long>(GetDays()));
                break;
            case 'H':
                piece.Format("%02d", GetHours());
                break;
            case 'M':
                piece.Format("%02d", GetMinutes());
                break;
            case 'S':
                piece.Format("%02d", GetSeconds());
                break;
            case '%':
                piece = "%";
                break;
            default:
                piece = CString('%') + *p;
                break;
        }
        out += piece;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// COleDateTime
// ---------------------------------------------------------------------------------------------

COleDateTime COleDateTime::GetCurrentTime() {
    return COleDateTime(vosk::CurrentLocalTime());
}

COleDateTime::COleDateTime(const SYSTEMTIME& st) {
    SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

COleDateTime::COleDateTime(const VARIANT& v) {
    if (v.vt == VT_DATE) {
        m_dt = v.date;
        CheckRange();
        return;
    }
    if (v.vt == VT_NULL) {
        m_status = null;
        return;
    }
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_DATE))) {
        m_status = invalid;
        return;
    }
    m_dt = converted.date;
    VariantClear(&converted);
    CheckRange();
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
    return m_status == valid && VariantTimeToSystemTime(m_dt, &st) != FALSE;
}

void COleDateTime::CheckRange() {
    vosk::DateParts p;
    if (!vosk::PartsFromDate(m_dt, &p)) m_status = invalid;
}

bool COleDateTime::Parts(vosk::DateParts* out) const {
    return m_status == valid && vosk::PartsFromDate(m_dt, out);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    DATE d = 0;
    if (vosk::DateFromParts(year, month, day, hour, minute, second, &d)) {
        m_dt = d;
        m_status = valid;
        return 0;
    }
    m_dt = 0;
    m_status = invalid;
    return 1;
}

int COleDateTime::GetYear() const {
    vosk::DateParts p;
    return Parts(&p) ? p.year : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetMonth() const {
    vosk::DateParts p;
    return Parts(&p) ? p.month : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetDay() const {
    vosk::DateParts p;
    return Parts(&p) ? p.day : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetHour() const {
    vosk::DateParts p;
    return Parts(&p) ? p.hour : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetMinute() const {
    vosk::DateParts p;
    return Parts(&p) ? p.minute : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetSecond() const {
    vosk::DateParts p;
    return Parts(&p) ? p.second : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetDayOfWeek() const {
    vosk::DateParts p;
    return Parts(&p) ? p.dayOfWeek + 1 : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetDayOfYear() const {
    vosk::DateParts p;
    return Parts(&p) ? DayOfYear(p) : AFX_OLE_DATETIME_ERROR;
}

bool COleDateTime::ParseDateTime(const char* text, DWORD flags, LCID lcid) {
    DATE d = 0;
    if (!text || !vosk::ParseDateText(vosk::AnsiToUtf16(text), &d)) {
        m_dt = 0;
        m_status = invalid;
        return false;
    }
    if (flags & VAR_DATEVALUEONLY) {
        // Keep the day, drop the time of day.
        d = std::trunc(d);
    } else if (flags & VAR_TIMEVALUEONLY) {
        // Keep the time of day on day 0.
        d = std::fabs(d - std::trunc(d));
    }
    m_dt = d;
    m_status = valid;
    return true;
}

CString COleDateTime::Format(DWORD flags, LCID lcid) const {
    if (m_status == null) return CString();
    std::u16string text;
    if (m_status != valid || !vosk::DateToText(m_dt, flags, &text)) return CString("Invalid DateTime");
    return CString(vosk::Utf16ToAnsi(text));
}

CString COleDateTime::Format(const char* format) const {
    if (m_status == null) return CString();
    vosk::DateParts p;
    if (!Parts(&p)) return CString("Invalid DateTime");
    CString out;
    if (!format) return out;
    int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    int yday = DayOfYear(p) - 1;
    // Week numbers: weeks start on Sunday (%U) or Monday (%W); days before the first such day of
    // the year are in week 0.
    int weekSunday = (yday + 7 - p.dayOfWeek) / 7;
    int weekMonday = (yday + 7 - (p.dayOfWeek + 6) % 7) / 7;
    for (const char* s = format; *s; ++s) {
        if (*s != '%' || !s[1]) {
            out += *s;
            continue;
        }
        ++s;
        bool alt = false;
        if (*s == '#') {
            alt = true;
            ++s;
            if (!*s) break;
        }
        auto num = [&](int v, int width) {
            CString n;
            if (alt)
                n.Format("%d", v);
            else
                n.Format("%0*d", width, v);
            out += n;
        };
        switch (*s) {
            case 'a':
                out.Append(kDayNames[p.dayOfWeek], 3);
                break;
            case 'A':
                out += kDayNames[p.dayOfWeek];
                break;
            case 'b':
            case 'h':
                out.Append(kMonthNames[p.month - 1], 3);
                break;
            case 'B':
                out += kMonthNames[p.month - 1];
                break;
            case 'c':
                out += alt ? Format("%A, %B %#d, %Y %H:%M:%S") : Format("%m/%d/%y %H:%M:%S");
                break;
            case 'd':
                num(p.day, 2);
                break;
            case 'H':
                num(p.hour, 2);
                break;
            case 'I':
                num(hour12, 2);
                break;
            case 'j':
                num(yday + 1, 3);
                break;
            case 'm':
                num(p.month, 2);
                break;
            case 'M':
                num(p.minute, 2);
                break;
            case 'p':
                out += p.hour < 12 ? "AM" : "PM";
                break;
            case 'S':
                num(p.second, 2);
                break;
            case 'U':
                num(weekSunday, 2);
                break;
            case 'w':
                num(p.dayOfWeek, 1);
                break;
            case 'W':
                num(weekMonday, 2);
                break;
            case 'x':
                out += alt ? Format("%A, %B %#d, %Y") : Format("%m/%d/%y");
                break;
            case 'X':
                out += Format("%H:%M:%S");
                break;
            case 'y':
                num(p.year % 100, 2);
                break;
            case 'Y':
                num(p.year, 4);
                break;
            case 'z':
            case 'Z':
                break;  // no time zone is kept with a DATE
            case '%':
                out += '%';
                break;
            default:
                // Not a code: kept as written.
                out += '%';
                if (alt) out += '#';
                out += *s;
                break;
        }
    }
    return out;
}

bool COleDateTime::operator<(const COleDateTime& o) const {
    return Linear(m_dt) < Linear(o.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
    COleDateTime r;
    if (m_status == null || span.m_status == COleDateTimeSpan::null) {
        r.m_status = null;
        return r;
    }
    if (m_status != valid || span.m_status != COleDateTimeSpan::valid) {
        r.m_status = invalid;
        return r;
    }
    r.m_dt = FromLinear(Linear(m_dt) + span.m_span);
    r.CheckRange();
    return r;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const {
    return *this + (-span);
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const {
    COleDateTimeSpan r;
    if (m_status == null || other.m_status == null) {
        r.m_status = COleDateTimeSpan::null;
        return r;
    }
    if (m_status != valid || other.m_status != valid) {
        r.m_status = COleDateTimeSpan::invalid;
        return r;
    }
    r.m_span = Linear(m_dt) - Linear(other.m_dt);
    return r;
}
