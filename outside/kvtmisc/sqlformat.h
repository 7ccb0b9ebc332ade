// SQL text helpers: dates as SQL literals, quoted texts, and placeholder substitution.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"

// The date as "MM/DD/YYYY", the form every statement of the system compares with date
// columns; empty for a date that is not valid.
CString SQLDateFormat(const COleDateTime& date);
// The date and time as "MM/DD/YYYY HH:MM:SS"; empty for a date that is not valid.
CString SQLDateTimeFormat(const COleDateTime& date);
// SQLDateFormat between single quotes, ready to stand in a statement; NULL for a date that is
// not valid, so the statement compares with no date instead of failing on an empty text.
CString QuotedSQLDateFormat(const COleDateTime& date);
// The text as a complete SQL literal: single quotes doubled and the whole between single
// quotes. Characters below the blank other than tab, carriage return and line feed are dropped.
CString AddQuotesAndCleanup(const char* text);
// Replaces, in place, every placeholder of `params` found in `text` by its value. Placeholders
// match without regard to case; at each position the longest matching placeholder wins, and
// replaced values are not searched again. Returns the number of replacements.
int ReplaceParams(CString& text, const CMap<CString, const char*, CString, const char*>& params);
