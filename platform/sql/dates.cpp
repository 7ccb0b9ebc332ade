#include "platform/sql/dates.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/com/processclock.h"
#include "platform/sql/sql.h"

namespace vosk::sql::detail {
namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int DaysInMonth(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : d[m - 1];
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// A small cursor over the text being parsed.
struct Scan {
    const std::string& s;
    size_t p = 0;
    void Spaces() {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    }
    bool End() {
        Spaces();
        return p >= s.size();
    }
    // Reads up to `max` digits; returns the count read.
    int Digits(int& out, int max = 9) {
        int n = 0;
        out = 0;
        while (p < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[p]))) {
            out = out * 10 + (s[p] - '0');
            ++p;
            ++n;
        }
        return n;
    }
    bool Char(char c) {
        if (p < s.size() && s[p] == c) {
            ++p;
            return true;
        }
        return false;
    }
    int Month() {
        Spaces();
        size_t start = p;
        while (p < s.size() && std::isalpha(static_cast<unsigned char>(s[p]))) ++p;
        if (p - start < 3) {
            p = start;
            return 0;
        }
        std::string w;
        for (size_t i = start; i < start + 3; ++i) w += static_cast<char>(std::tolower(s[i]));
        for (int i = 0; i < 12; ++i)
            if (w == kMonths[i]) return i + 1;
        p = start;
        return 0;
    }
};

int PivotYear(int y, int digits) {
    if (digits <= 2) return y < 50 ? 2000 + y : 1900 + y;
    return y;
}

// Time of day: H[:MM[:SS[.fff]]] [AM|PM], or H AM|PM.
bool ParseTime(Scan& sc, DateTime& t) {
    sc.Spaces();
    int h = 0, mi = 0, se = 0, ms = 0;
    if (sc.Digits(h, 2) == 0) return false;
    bool colon = false;
    if (sc.Char(':')) {
        colon = true;
        if (sc.Digits(mi, 2) != 2) return false;
        if (sc.Char(':')) {
            if (sc.Digits(se, 2) != 2) return false;
            if (sc.Char('.') || sc.Char(':')) {
                int frac = 0;
                size_t before = sc.p;
                int n = sc.Digits(frac, 9);
                (void)before;
                if (n == 0) return false;
                // keep milliseconds
                while (n > 3) {
                    frac /= 10;
                    --n;
                }
                while (n < 3) {
                    frac *= 10;
                    ++n;
                }
                ms = frac;
            }
        }
    }
    sc.Spaces();
    bool ampm = false;
    if (sc.p + 1 < sc.s.size() + 1 && sc.p < sc.s.size()) {
        char a = static_cast<char>(std::tolower(sc.s[sc.p]));
        char m = sc.p + 1 < sc.s.size() ? static_cast<char>(std::tolower(sc.s[sc.p + 1])) : 0;
        if ((a == 'a' || a == 'p') && m == 'm') {
            sc.p += 2;
            ampm = true;
            if (h < 1 || h > 12) return false;
            if (a == 'a' && h == 12) h = 0;
            if (a == 'p' && h != 12) h += 12;
        }
    }
    if (!colon && !ampm) return false;
    if (h > 23 || mi > 59 || se > 59) return false;
    t.hour = h;
    t.minute = mi;
    t.second = se;
    t.millis = ms;
    return true;
}

bool Valid(const DateTime& t) {
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month);
}

}  // namespace

std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = FloorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DateTime FromDays(std::int64_t z, std::int64_t msOfDay) {
    z += FloorDiv(msOfDay, 86400000);
    msOfDay -= FloorDiv(msOfDay, 86400000) * 86400000;
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    DateTime t;
    t.year = static_cast<int>(y + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(msOfDay / 3600000);
    t.minute = static_cast<int>(msOfDay / 60000 % 60);
    t.second = static_cast<int>(msOfDay / 1000 % 60);
    t.millis = static_cast<int>(msOfDay % 1000);
    return t;
}

std::int64_t ToDays(const DateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day);
}
std::int64_t MsOfDay(const DateTime& t) {
    return ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millis;
}

namespace {

// The form every stored date has, "yyyy-mm-dd hh:mm:ss.fff", read field by field: the same fields
// and the same checks as the general reading of ParseDate gives it. False when the text is not of
// that form (the general reading decides then); true with *ok telling whether it is a date.
// Every stored date read back as a number passes through here.
bool ReadCanonical(const std::string& text, DateTime* t, bool* ok) {
    if (text.size() != 23) return false;
    const char* p = text.data();
    if (p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':' || p[19] != '.') return false;
    // Each digit's value; a character that is no digit gives one above 9. Written out field by
    // field, without a loop, as this runs for every date read.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    auto digit = [u](int i) { return static_cast<unsigned>(u[i]) - static_cast<unsigned>('0'); };
    const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3);
    const unsigned mo0 = digit(5), mo1 = digit(6), d0 = digit(8), d1 = digit(9);
    const unsigned h0 = digit(11), h1 = digit(12), mi0 = digit(14), mi1 = digit(15);
    const unsigned s0 = digit(17), s1 = digit(18), f0 = digit(20), f1 = digit(21), f2 = digit(22);
    const bool bad = (y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (mo0 > 9) | (mo1 > 9) | (d0 > 9) | (d1 > 9) |
                     (h0 > 9) | (h1 > 9) | (mi0 > 9) | (mi1 > 9) | (s0 > 9) | (s1 > 9) | (f0 > 9) | (f1 > 9) |
                     (f2 > 9);
    if (bad) return false;
    t->year = static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3);
    t->month = static_cast<int>(mo0 * 10 + mo1);
    t->day = static_cast<int>(d0 * 10 + d1);
    t->hour = static_cast<int>(h0 * 10 + h1);
    t->minute = static_cast<int>(mi0 * 10 + mi1);
    t->second = static_cast<int>(s0 * 10 + s1);
    t->millis = static_cast<int>(f0 * 100 + f1 * 10 + f2);
    *ok = Valid(*t) && t->hour <= 23 && t->minute <= 59 && t->second <= 59;
    return true;
}

}  // namespace

std::optional<DateTime> ParseDate(const std::string& text) {
    {
        DateTime t;
        bool ok = false;
        if (ReadCanonical(text, &t, &ok)) return ok ? std::optional<DateTime>(t) : std::nullopt;
    }
    Scan sc{text};
    DateTime t;
    sc.Spaces();
    if (sc.End()) return std::nullopt;
    size_t start = sc.p;
    int a = 0;
    int na = sc.Digits(a, 8);
    if (na == 0) {
        // "Jan 31 2024" or "January 31, 2024"
        int m = sc.Month();
        if (m == 0) return std::nullopt;
        while (sc.p < text.size() && std::isalpha(static_cast<unsigned char>(text[sc.p]))) ++sc.p;
        sc.Spaces();
        int d = 0, y = 0;
        if (sc.Digits(d, 2) == 0) return std::nullopt;
        sc.Spaces();
        sc.Char(',');
        sc.Spaces();
        int ny = sc.Digits(y, 4);
        if (ny == 0) return std::nullopt;
        t.year = PivotYear(y, ny);
        t.month = m;
        t.day = d;
    } else if (na == 8 || (na == 6 && (sc.p >= text.size() || text[sc.p] == ' '))) {
        // yyyymmdd or yymmdd
        if (na == 8) {
            t.year = a / 10000;
        } else {
            t.year = PivotYear(a / 10000, 2);
        }
        t.month = a / 100 % 100;
        t.day = a % 100;
    } else if (na == 4 && (sc.Char('-') || sc.Char('/') || sc.Char('.'))) {
        char sep = text[sc.p - 1];
        int m = 0, d = 0;
        if (sc.Digits(m, 2) == 0 || !sc.Char(sep) || sc.Digits(d, 2) == 0) return std::nullopt;
        t.year = a;
        t.month = m;
        t.day = d;
        if (sc.p < text.size() && (text[sc.p] == 'T' || text[sc.p] == 't')) {
            ++sc.p;
            if (!ParseTime(sc, t)) return std::nullopt;
        }
    } else if (na <= 2 && (sc.Char('/') || sc.Char('-') || sc.Char('.'))) {
        char sep = text[sc.p - 1];
        int d = 0, y = 0;
        if (sc.Digits(d, 2) == 0 || !sc.Char(sep)) return std::nullopt;
        int ny = sc.Digits(y, 4);
        if (ny == 0 || ny == 3) return std::nullopt;
        t.month = a;
        t.day = d;
        t.year = PivotYear(y, ny);
    } else if (na <= 2 && (sc.p < text.size() && (text[sc.p] == ' '))) {
        // "31 Jan 2024"
        int m = sc.Month();
        if (m == 0) {
            // perhaps a time only "10 AM"
            sc.p = start;
            DateTime tt;
            if (!ParseTime(sc, tt) || !sc.End()) return std::nullopt;
            return tt;
        }
        while (sc.p < text.size() && std::isalpha(static_cast<unsigned char>(text[sc.p]))) ++sc.p;
        sc.Spaces();
        int y = 0;
        int ny = sc.Digits(y, 4);
        if (ny == 0) return std::nullopt;
        t.day = a;
        t.month = m;
        t.year = PivotYear(y, ny);
    } else if (na <= 2 && sc.p < text.size() &&
               (text[sc.p] == ':' || std::isalpha(static_cast<unsigned char>(text[sc.p])))) {
        sc.p = start;
        DateTime tt;
        if (!ParseTime(sc, tt) || !sc.End()) return std::nullopt;
        return tt;
    } else {
        return std::nullopt;
    }
    if (!Valid(t)) return std::nullopt;
    if (!sc.End()) {
        if (!ParseTime(sc, t)) return std::nullopt;
        if (!sc.End()) return std::nullopt;
    }
    return t;
}

std::string FormatCanonical(const DateTime& t) {
    // yyyy-mm-dd hh:mi:ss.mmm, written digit by digit for the dates of every row; a field out of
    // its usual width takes the general path.
    if (t.year >= 0 && t.year <= 9999 && t.month >= 0 && t.month <= 99 && t.day >= 0 && t.day <= 99 &&
        t.hour >= 0 && t.hour <= 99 && t.minute >= 0 && t.minute <= 99 && t.second >= 0 && t.second <= 99 &&
        t.millis >= 0 && t.millis <= 999) {
        std::string s = "0000-00-00 00:00:00.000";
        auto put = [&](std::size_t at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                s[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        };
        put(0, t.year, 4);
        put(5, t.month, 2);
        put(8, t.day, 2);
        put(11, t.hour, 2);
        put(14, t.minute, 2);
        put(17, t.second, 2);
        put(20, t.millis, 3);
        return s;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millis);
    return buf;
}

std::optional<std::string> FormatStyle(const DateTime& t, int style) {
    char buf[64];
    int y2 = t.year % 100;
    int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    const char* ampm = t.hour < 12 ? "AM" : "PM";
    switch (style) {
        case 0:
        case 100:
            std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s", kMonthNames[t.month - 1], t.day, t.year,
                          h12, t.minute, ampm);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.month, t.day, y2);
            break;
        case 101:
            std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", y2, t.month, t.day);
            break;
        case 102:
            std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", t.year, t.month, t.day);
            break;
        case 3:
            std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.day, t.month, y2);
            break;
        case 103:
            std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
            break;
        case 4:
            std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", t.day, t.month, y2);
            break;
        case 104:
            std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
            break;
        case 5:
            std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", t.day, t.month, y2);
            break;
        case 105:
            std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.day, t.month, t.year);
            break;
        case 8:
        case 108:
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
            break;
        case 10:
            std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", t.month, t.day, y2);
            break;
        case 110:
            std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
            break;
        case 11:
            std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", y2, t.month, t.day);
            break;
        case 111:
            std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
            break;
        case 12:
            std::snprintf(buf, sizeof buf, "%02d%02d%02d", y2, t.month, t.day);
            break;
        case 112:
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
            break;
        case 20:
        case 120:
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                          t.minute, t.second);
            break;
        case 21:
        case 121:
            return FormatCanonical(t);
        case 23:
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
            break;
        case 126:
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day,
                          t.hour, t.minute, t.second, t.millis);
            break;
        default:
            return std::nullopt;
    }
    return std::string(buf);
}

std::string CanonicalPart(const std::string& raw) {
    std::string p;
    for (char c : raw) p += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (p == "year" || p == "yy" || p == "yyyy") return "year";
    if (p == "quarter" || p == "qq" || p == "q") return "quarter";
    if (p == "month" || p == "mm" || p == "m") return "month";
    if (p == "dayofyear" || p == "dy" || p == "y") return "dayofyear";
    if (p == "day" || p == "dd" || p == "d") return "day";
    if (p == "week" || p == "wk" || p == "ww") return "week";
    if (p == "weekday" || p == "dw" || p == "w") return "weekday";
    if (p == "hour" || p == "hh") return "hour";
    if (p == "minute" || p == "mi" || p == "n") return "minute";
    if (p == "second" || p == "ss" || p == "s") return "second";
    if (p == "millisecond" || p == "ms") return "millisecond";
    return "";
}

namespace {
// Weekday with Sunday = 1 (SQL Server's default first day of the week).
int WeekDay(std::int64_t days) {
    return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
}
}  // namespace

std::int64_t DatePart(const DateTime& t, const std::string& part) {
    if (part == "year") return t.year;
    if (part == "quarter") return (t.month - 1) / 3 + 1;
    if (part == "month") return t.month;
    if (part == "day") return t.day;
    std::int64_t days = ToDays(t);
    std::int64_t doy = days - DaysFromCivil(t.year, 1, 1) + 1;
    if (part == "dayofyear") return doy;
    if (part == "weekday") return WeekDay(days);
    if (part == "week") {
        int jan1 = WeekDay(DaysFromCivil(t.year, 1, 1));
        return (doy + jan1 - 2) / 7 + 1;
    }
    if (part == "hour") return t.hour;
    if (part == "minute") return t.minute;
    if (part == "second") return t.second;
    if (part == "millisecond") return t.millis;
    return 0;
}

DateTime DateAdd(const DateTime& t, const std::string& part, std::int64_t n) {
    if (part == "year" || part == "quarter" || part == "month") {
        std::int64_t months = part == "year" ? n * 12 : part == "quarter" ? n * 3 : n;
        std::int64_t total = t.year * 12LL + (t.month - 1) + months;
        DateTime r = t;
        r.year = static_cast<int>(FloorDiv(total, 12));
        r.month = static_cast<int>(total - FloorDiv(total, 12) * 12) + 1;
        if (r.day > DaysInMonth(r.year, r.month)) r.day = DaysInMonth(r.year, r.month);
        return r;
    }
    std::int64_t ms = 0;
    if (part == "day" || part == "dayofyear" || part == "weekday")
        ms = n * 86400000LL;
    else if (part == "week")
        ms = n * 7 * 86400000LL;
    else if (part == "hour")
        ms = n * 3600000LL;
    else if (part == "minute")
        ms = n * 60000LL;
    else if (part == "second")
        ms = n * 1000LL;
    else if (part == "millisecond")
        ms = n;
    return FromDays(ToDays(t), MsOfDay(t) + ms);
}

std::int64_t DateDiff(const DateTime& a, const DateTime& b, const std::string& part) {
    if (part == "year") return b.year - a.year;
    if (part == "quarter") return (b.year * 4LL + (b.month - 1) / 3) - (a.year * 4LL + (a.month - 1) / 3);
    if (part == "month") return (b.year * 12LL + b.month) - (a.year * 12LL + a.month);
    std::int64_t da = ToDays(a), db = ToDays(b);
    if (part == "day" || part == "dayofyear" || part == "weekday") return db - da;
    // weeks start on Sunday: 1970-01-04 was one
    if (part == "week") return FloorDiv(db - 3, 7) - FloorDiv(da - 3, 7);
    std::int64_t ma = da * 86400000LL + MsOfDay(a), mb = db * 86400000LL + MsOfDay(b);
    if (part == "hour") return FloorDiv(mb, 3600000) - FloorDiv(ma, 3600000);
    if (part == "minute") return FloorDiv(mb, 60000) - FloorDiv(ma, 60000);
    if (part == "second") return FloorDiv(mb, 1000) - FloorDiv(ma, 1000);
    return mb - ma;
}

DateTime Now() {
    auto now = vosk::ProcessClockNow();
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    // The local time of the thread's last second is kept: a column's default of the current time
    // is asked for each row written (a step's log writes tens of thousands of rows in a second),
    // and the time zone's conversion cost more than the rest of the row's default.
    thread_local std::time_t keptSecond = -1;
    thread_local std::tm kept{};
    if (tt != keptSecond) {
        localtime_r(&tt, &kept);
        keptSecond = tt;
    }
    const std::tm& lt = kept;
    DateTime t;
    t.year = lt.tm_year + 1900;
    t.month = lt.tm_mon + 1;
    t.day = lt.tm_mday;
    t.hour = lt.tm_hour;
    t.minute = lt.tm_min;
    t.second = lt.tm_sec;
    t.millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

}  // namespace vosk::sql::detail

namespace vosk::sql {

std::optional<std::string> ParseDateText(const std::string& text) {
    auto t = detail::ParseDate(text);
    if (!t) return std::nullopt;
    return detail::FormatCanonical(*t);
}

// OLE dates count days from 1899-12-30; before it the fraction still counts forward from
// midnight of the whole day, so -1.25 is 1899-12-29 06:00.
namespace {
// The day OLE Automation dates count from, 1899-12-30, as DaysFromCivil numbers it (days from
// 1970-01-01): a constant, so that no static initialisation order matters.
constexpr std::int64_t kOleEpochDays = -25569;
}  // namespace

double CanonicalDateToOle(const std::string& canonical) {
    std::optional<detail::DateTime> t;
    detail::DateTime read;
    bool ok = false;
    if (detail::ReadCanonical(canonical, &read, &ok)) {
        if (!ok) return 0;
        t = read;
    } else {
        t = detail::ParseDate(canonical);
    }
    if (!t) return 0;
    std::int64_t days = detail::ToDays(*t) - kOleEpochDays;
    double frac = static_cast<double>(detail::MsOfDay(*t)) / 86400000.0;
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

std::string OleToCanonicalDate(double date) {
    double whole = date >= 0 ? static_cast<double>(static_cast<std::int64_t>(date))
                             : -static_cast<double>(static_cast<std::int64_t>(-date));
    double frac = date >= 0 ? date - whole : whole - date;
    std::int64_t ms = static_cast<std::int64_t>(frac * 86400000.0 + 0.5);
    std::int64_t days = static_cast<std::int64_t>(whole) + kOleEpochDays;
    return detail::FormatCanonical(detail::FromDays(days, ms));
}

}  // namespace vosk::sql
