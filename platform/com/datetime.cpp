#include "platform/com/datetime.h"
#include "platform/com/processclock.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace vosk {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const long long kEpoch = DaysFromCivil(1899, 12, 30);

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

bool ValidDay(int y, int m, int d) {
    return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

int CurrentYear() {
    std::time_t now = ProcessClockTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

const char* const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// 1..12 for a month name or its first three letters (also "Sept"), 0 otherwise.
int MonthFromWord(const std::string& w) {
    if (w.size() < 3) return 0;
    for (int i = 0; i < 12; ++i) {
        std::string full = kMonths[i];
        if (w == full || w == full.substr(0, 3) || (i == 8 && w == "SEPT")) return i + 1;
    }
    return 0;
}

struct Token {
    enum Kind { Number, Word, Sep } kind;
    std::string text;  // upper case for words, the separator character for Sep
    int digits = 0;
    long long value = 0;
};

bool Tokenize(std::u16string_view s, std::vector<Token>& out) {
    for (std::size_t i = 0; i < s.size();) {
        char16_t c = s[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c >= '0' && c <= '9') {
            Token t{Token::Number, {}};
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                if (t.digits < 9) t.value = t.value * 10 + (s[i] - '0');
                ++t.digits;
                ++i;
            }
            if (t.digits > 9) return false;
            out.push_back(t);
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            Token t{Token::Word, {}};
            while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
                char ch = static_cast<char>(s[i]);
                t.text.push_back(ch >= 'a' ? static_cast<char>(ch - 32) : ch);
                ++i;
            }
            out.push_back(t);
        } else if (c == '/' || c == '-' || c == ',' || c == '.' || c == ':') {
            out.push_back(Token{Token::Sep, std::string(1, static_cast<char>(c))});
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool IsSep(const Token& t, char c) {
    return t.kind == Token::Sep && t.text[0] == c;
}

// Takes the time out of the tokens (h:mm[:ss[.fff]] [AM|PM], or h AM|PM) and leaves the rest.
// -1 when there is no time, -2 when the time is malformed, else the seconds since midnight.
int TakeTime(std::vector<Token>& toks) {
    std::size_t start = toks.size();
    for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
        if (toks[i].kind == Token::Number && IsSep(toks[i + 1], ':')) {
            start = i;
            break;
        }
    }
    int h = 0, mi = 0, sec = 0;
    std::size_t end;
    if (start < toks.size()) {
        h = static_cast<int>(toks[start].value);
        std::size_t i = start + 2;
        if (i >= toks.size() || toks[i].kind != Token::Number) return -2;
        mi = static_cast<int>(toks[i].value);
        ++i;
        if (i + 1 < toks.size() && IsSep(toks[i], ':') && toks[i + 1].kind == Token::Number) {
            sec = static_cast<int>(toks[i + 1].value);
            i += 2;
            if (i + 1 < toks.size() && IsSep(toks[i], '.') && toks[i + 1].kind == Token::Number) i += 2;
        }
        end = i;
    } else {
        // "10 AM": a number followed by the meridiem as the last two tokens.
        std::size_t n = toks.size();
        if (n < 2 || toks[n - 1].kind != Token::Word || toks[n - 2].kind != Token::Number) return -1;
        const std::string& w = toks[n - 1].text;
        if (w != "AM" && w != "PM" && w != "A" && w != "P") return -1;
        start = n - 2;
        h = static_cast<int>(toks[start].value);
        end = n - 1;
    }
    bool pm = false, am = false;
    if (end < toks.size() && toks[end].kind == Token::Word) {
        const std::string& w = toks[end].text;
        if (w == "AM" || w == "A")
            am = true;
        else if (w == "PM" || w == "P")
            pm = true;
        if (am || pm) ++end;
    }
    if (am || pm) {
        if (h < 1 || h > 12) return -2;
        if (h == 12) h = 0;
        if (pm) h += 12;
    }
    if (h > 23 || mi > 59 || sec > 59) return -2;
    toks.erase(toks.begin() + static_cast<std::ptrdiff_t>(start),
               toks.begin() + static_cast<std::ptrdiff_t>(end));
    return h * 3600 + mi * 60 + sec;
}

int ExpandYear(const Token& t) {
    int y = static_cast<int>(t.value);
    if (t.digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

// Reads the date out of what is left once the time is taken: -1 no date at all, 0 bad, 1 good.
int TakeDate(const std::vector<Token>& toks, int& y, int& m, int& d) {
    std::vector<Token> nums;
    int month = 0;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind == Token::Number) {
            nums.push_back(t);
        } else if (t.kind == Token::Word) {
            if (t.text == "T" && i > 0) continue;  // ISO date-time separator
            int mm = MonthFromWord(t.text);
            if (!mm || month) return 0;
            month = mm;
        }
    }
    if (nums.empty() && !month) return toks.empty() ? -1 : 0;
    if (month) {
        // "Jan 31, 2024", "31 Jan 2024", "31-Jan-2024", "January 2024" (day 1).
        if (nums.size() == 2) {
            if (nums[0].digits >= 3) {  // "2024 Jan 31"
                y = static_cast<int>(nums[0].value);
                d = static_cast<int>(nums[1].value);
            } else {
                d = static_cast<int>(nums[0].value);
                y = ExpandYear(nums[1]);
            }
        } else if (nums.size() == 1) {
            if (nums[0].digits >= 3) {
                y = static_cast<int>(nums[0].value);
                d = 1;
            } else {
                y = CurrentYear();
                d = static_cast<int>(nums[0].value);
            }
        } else {
            return 0;
        }
        m = month;
        return ValidDay(y, m, d) ? 1 : 0;
    }
    if (nums.size() == 3) {
        if (nums[0].digits >= 3) {  // yyyy-mm-dd
            y = static_cast<int>(nums[0].value);
            m = static_cast<int>(nums[1].value);
            d = static_cast<int>(nums[2].value);
            return ValidDay(y, m, d) ? 1 : 0;
        }
        m = static_cast<int>(nums[0].value);
        d = static_cast<int>(nums[1].value);
        y = ExpandYear(nums[2]);
    } else if (nums.size() == 2) {
        m = static_cast<int>(nums[0].value);
        d = static_cast<int>(nums[1].value);
        y = CurrentYear();
    } else {
        return 0;
    }
    // A day that cannot be month/day is tried as day/month, as the US reading does.
    if (!ValidDay(y, m, d) && ValidDay(y, d, m)) std::swap(m, d);
    return ValidDay(y, m, d) ? 1 : 0;
}

}  // namespace

bool DateFromParts(int year, int month, int day, int hour, int minute, int second, DATE* out) {
    if (!ValidDay(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return false;
    double days = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
    double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    *out = days >= 0 ? days + frac : days - frac;
    return true;
}

namespace {

// The calendar moments of the dates a thread took apart lately, each in the slot its bits pick: a
// paycheck takes the same few dates (its check date, its period's ends) apart again and again.
// Only valid dates are kept.
struct KeptParts {
    static constexpr std::size_t kSize = 8;
    struct Slot {
        DATE date;
        DateParts parts;
        bool valid;
    };
    Slot slots[kSize];

    static std::size_t SlotOf(DATE date) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &date, sizeof bits);
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 61);  // the top 3 bits of 8 slots
    }
};
thread_local KeptParts tlsKeptParts{};  // zero: nothing valid

}  // namespace

bool PartsFromDate(DATE date, DateParts* out) {
    KeptParts::Slot& kept = tlsKeptParts.slots[KeptParts::SlotOf(date)];
    if (kept.valid && kept.date == date) {
        *out = kept.parts;
        return true;
    }
    if (!(date >= VOSK_DATE_MIN && date < 2958466.0)) return false;
    double whole = std::trunc(date);
    double frac = std::fabs(date - whole);
    long long secs = std::llround(frac * 86400.0);
    long long day = static_cast<long long>(whole) + kEpoch;
    if (secs >= 86400) {
        // Rounded up to the next midnight: the next calendar day whatever the sign.
        secs -= 86400;
        day += 1;
    }
    int y, m, d;
    CivilFromDays(day, y, m, d);
    if (y > 9999) return false;
    out->year = y;
    out->month = m;
    out->day = d;
    out->hour = static_cast<int>(secs / 3600);
    out->minute = static_cast<int>(secs / 60 % 60);
    out->second = static_cast<int>(secs % 60);
    long long dow = (day + 4) % 7;  // 1970-01-01 was a Thursday
    out->dayOfWeek = static_cast<int>(dow < 0 ? dow + 7 : dow);
    kept.date = date;
    kept.parts = *out;
    kept.valid = true;
    return true;
}

bool DateToText(DATE date, ULONG flags, std::u16string* out) {
    DateParts p;
    if (!PartsFromDate(date, &p)) return false;
    bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
    bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    bool showDate = !(flags & VAR_TIMEVALUEONLY) && (!dayZero || (flags & VAR_DATEVALUEONLY));
    bool showTime = !(flags & VAR_DATEVALUEONLY) && (!midnight || !showDate);
    std::string s;
    char buf[64];
    if (showDate) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
        s += buf;
    }
    if (showTime) {
        int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buf, sizeof buf, "%s%d:%02d:%02d %s", showDate ? " " : "", h12, p.minute, p.second,
                      p.hour < 12 ? "AM" : "PM");
        s += buf;
    }
    out->assign(s.begin(), s.end());
    return true;
}

bool ParseDateText(std::u16string_view text, DATE* out) {
    std::vector<Token> toks;
    if (!Tokenize(text, toks) || toks.empty()) return false;
    int secs = TakeTime(toks);
    if (secs == -2) return false;
    // Separators left dangling by the time ("1/31/2024, 10:05") do not matter.
    while (!toks.empty() && toks.back().kind == Token::Sep) toks.pop_back();
    int y = 1899, m = 12, d = 30;
    int date = TakeDate(toks, y, m, d);
    if (date == 0 || (date == -1 && secs < 0)) return false;
    if (secs < 0) secs = 0;
    if (date == -1) {
        y = 1899, m = 12, d = 30;
    }
    return DateFromParts(y, m, d, secs / 3600, secs / 60 % 60, secs % 60, out);
}

}  // namespace vosk

INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* st) {
    vosk::DateParts p;
    if (!st || !vosk::PartsFromDate(vtime, &p)) return FALSE;
    st->wYear = static_cast<WORD>(p.year);
    st->wMonth = static_cast<WORD>(p.month);
    st->wDayOfWeek = static_cast<WORD>(p.dayOfWeek);
    st->wDay = static_cast<WORD>(p.day);
    st->wHour = static_cast<WORD>(p.hour);
    st->wMinute = static_cast<WORD>(p.minute);
    st->wSecond = static_cast<WORD>(p.second);
    st->wMilliseconds = 0;
    return TRUE;
}

INT SystemTimeToVariantTime(SYSTEMTIME* st, DATE* pvtime) {
    if (!st || !pvtime) return FALSE;
    return vosk::DateFromParts(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond, pvtime)
               ? TRUE
               : FALSE;
}
