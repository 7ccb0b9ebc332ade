// Rounding and number texts.
//
// Money is rounded half away from zero: 2.675 rounds to 2.68 and -2.675 to -2.68. A double seldom
// holds a decimal exactly (2.675 is stored as 2.67499999999999982236431605997495353221893310546875),
// so a value that lies within a few units of the last binary place of a half is treated as that
// half: the rounding follows the decimal the caller meant, not its binary neighbour.
#pragma once

#include "platform/mfc/cstring.h"

// `value` rounded to `places` decimal places (0 to 15; fewer than 0 count as 0), ties away from zero.
double round(double value, int places);

// Like round, but first rounds to three places more, so a value that arithmetic left just short of
// a half (0.004995 and above rounds up to 0.01 at two places) counts as the half. Used where a
// product such as hours times rate may carry an error from its factors.
double AggressiveRound(double value, int places);

// `value` rounded with round() and written with `places` decimals, no grouping: fmt(1234.5, 2) is
// "1234.50", fmt(-0.001, 2) is "0.00" (a rounded zero never shows a minus sign).
CString fmt(double value, int places);

// fmt() right-aligned in at least `width` characters (a longer text is never cut):
// fmtd(3.5, 8, 2) is "    3.50", fmtd(12345.678, 2, 2) is "12345.68", fmtd(7.5, 1, 0) is "8".
CString fmtd(double value, unsigned width, unsigned places);

// fmtd(), or `width` blanks when the value rounds to zero at `places`: the amounts of printed
// forms, where an empty box means nothing. fmtdnz(0.004, 6, 2) is six blanks, fmtdnz(-12.34, 8, 2)
// is "  -12.34"; a longer text is never cut.
CString fmtdnz(double value, unsigned width, unsigned places);
