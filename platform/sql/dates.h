// Date arithmetic of the T-SQL functions (DATEADD, DATEDIFF, DATEPART, CONVERT styles) on the
// layer's canonical date text "yyyy-mm-dd hh:mm:ss.fff", and the one reading of a date text's
// fields that the layer and its readers share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vosk::sql::detail {

struct DateTime {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millis = 0;
};

std::int64_t DaysFromCivil(int y, int m, int d);
DateTime FromDays(std::int64_t days, std::int64_t msOfDay);
std::int64_t ToDays(const DateTime& t);
std::int64_t MsOfDay(const DateTime& t);

std::optional<DateTime> ParseDate(const std::string& text);
std::string FormatCanonical(const DateTime& t);
// CONVERT(varchar, date, style) for SQL Server's styles; nullopt for a style not covered.
std::optional<std::string> FormatStyle(const DateTime& t, int style);
// The canonical part names of DATEPART/DATEADD/DATEDIFF ("year", "quarter", "month",
// "dayofyear", "day", "week", "weekday", "hour", "minute", "second", "millisecond"), from
// any of SQL Server's abbreviations; "" when unknown.
std::string CanonicalPart(const std::string& part);
std::int64_t DatePart(const DateTime& t, const std::string& part);
DateTime DateAdd(const DateTime& t, const std::string& part, std::int64_t n);
std::int64_t DateDiff(const DateTime& a, const DateTime& b, const std::string& part);
DateTime Now();

}  // namespace vosk::sql::detail

namespace vosk::sql {

// A date's fields from its text, for readers of the layer's rows (the recordset's date fields,
// the file steps' batch reads): a stored date's canonical text is read field by field, any other
// of the accepted date texts as ParseDateText reads it; nullopt for a text that is no date.
using detail::DateTime;
using detail::ParseDate;

}  // namespace vosk::sql
