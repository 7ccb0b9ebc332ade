// Dates: the process clock, the date test, whole years between dates, and the text form of dates
// in property blocks.
//
// Every "today" and "now" of the utility library comes from the process clock that
// COleDateTime::GetCurrentTime reads, so both always agree. It reads the system's local time
// unless a test or a tool fixes it with SetClock.
#pragma once

#include <functional>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::kvtmisc {

// Replaces the process clock: `now` returns the current local date and time as a DATE. An empty
// function restores the system clock. (The same clock as vosk::SetClockForTesting.)
void SetClock(std::function<DATE()> now);
// The current local date and time from the clock, to the second.
DATE Now();

// The date as "MM/DD/YYYY", with " HH:MM:SS" when it has a time of day; empty for a DATE outside
// the valid range.
CString DateToPropertyText(DATE date);
// Reads a date (and optional time) as written by DateToPropertyText, or any of the en-US forms
// "m/d/yyyy", "m/d/yy", "yyyy-mm-dd", "Jan 31, 2024". False for an empty or unreadable text.
bool PropertyTextToDate(const char* text, DATE* out);

}  // namespace vosk::kvtmisc

// Today's date at midnight, from the process clock.
COleDateTime TODAY();

// True for a usable date: a valid date after 1 January 1900. The empty date 0.0, 1 January 1900
// itself (which callers use as a "no date yet" start value), anything earlier, and a COleDateTime
// whose status is not valid are not usable. A DATE converts to the argument.
int IsGood(const COleDateTime& date);

// The whole years from `earlier` to `later`: a person born on `earlier` is Age(later, earlier)
// years old on `later`. A year is complete on the anniversary (someone born on 29 February
// completes a year on 1 March in other years). Negative when `later` lies before `earlier`;
// 0 when either date is not valid.
int Age(const COleDateTime& later, const COleDateTime& earlier);

// The quarter (1 to 4) of a date; 0 for a date that is not valid.
int Quarter(const COleDateTime& date);
// The first and the last day (at midnight) of the date's quarter or month; an invalid date for a
// date that is not valid.
COleDateTime FirstDayInQuarter(const COleDateTime& date);
COleDateTime LastDayInQuarter(const COleDateTime& date);
COleDateTime LastDayOfMonth(const COleDateTime& date);

// A date from text in the forms COleDateTime::ParseDateTime reads ("1/31/2024", "2024-01-31",
// "Jan 31, 2024", each with an optional time); a date with the status invalid when the text is not
// one, so IsGood rejects it.
COleDateTime ParseDate(const char* text);
