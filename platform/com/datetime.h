// DATE, the OLE Automation date: days since 1899-12-30 as a double, the fraction the time of day.
// Before day 0 the whole part counts back while the fraction still counts forward (-1.25 is
// 1899-12-29 06:00). Valid DATEs run from 100-01-01 to 9999-12-31 23:59:59.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

constexpr DATE VOSK_DATE_MIN = -657434.0;               // 100-01-01
constexpr DATE VOSK_DATE_MAX = 2958465.99998842592592;  // 9999-12-31 23:59:59

// Both answer TRUE on success, FALSE for a DATE outside the valid range or an invalid field.
// The DATE is rounded to the second; milliseconds come back 0 and are ignored on the way in.
INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* lpSystemTime);
INT SystemTimeToVariantTime(SYSTEMTIME* lpSystemTime, DATE* pvtime);

// Flags for text from a DATE.
constexpr ULONG VAR_TIMEVALUEONLY = 0x00000001;
constexpr ULONG VAR_DATEVALUEONLY = 0x00000002;

namespace vosk {

struct DateParts {
    int year, month, day, hour, minute, second;
    int dayOfWeek;  // 0 = Sunday
};

// The DATE of a calendar moment; false when a field is out of range (no normalisation).
bool DateFromParts(int year, int month, int day, int hour, int minute, int second, DATE* out);
// The calendar moment of a DATE, rounded to the second; false outside the valid range.
bool PartsFromDate(DATE date, DateParts* out);

// The en-US text of a DATE: "1/31/2024", "1/31/2024 10:05:00 AM", "10:05:00 AM". The time is left
// out at midnight, the date on day 0 (DATE 0 itself reads "12:00:00 AM"). flags: VAR_*VALUEONLY.
// false outside the valid range.
bool DateToText(DATE date, ULONG flags, std::u16string* out);
// Reads an en-US date and/or time: m/d/yyyy, m/d/yy (00-29 are 2000s, 30-99 1900s), m/d (this
// year), yyyy-mm-dd, month names ("Jan 31, 2024", "31-Jan-2024"), each with an optional time
// "h[:mm[:ss]] [AM|PM]". A lone time lands on day 0. false when the text is not a date.
bool ParseDateText(std::u16string_view text, DATE* out);

}  // namespace vosk
