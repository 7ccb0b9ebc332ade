// The largest figures a paycheck takes: refused at entry (a line's save) and at calculation (its
// lines and totals once worked out), so a stored check's totals always agree with its lines.
#pragma once

#include "employee/paycheck/PaycheckLines.h"

namespace vosk::paycheck::limits {

// The largest amount kept to the cent: 2^53 cents less one, the last whole number of cents a
// double holds exactly. It lies inside the money type's range (±922,337,203,685,477.5807); above
// it a sum of lines and the stored total drift apart.
inline constexpr double kMaxAmount = 90071992547409.91;
// The hours one line may carry in a pay period unless the company says more
// (MaxHoursPerPeriod): the hours of a leap year, more than any period holds.
inline constexpr double kDefaultMaxHours = 8784;

// The company's bound on a line's hours: its MaxHoursPerPeriod when above 0, else the default.
double MaxHours(IUnknown* company);

// Why a line with these figures is refused; empty when they are within the limits. Hours are
// bounded on earning lines only: a tax line keeps its taxable wages in its hours. The text names
// the line by its kind and code.
CString LineRefusal(const CString& det, const CString& code, double amount, double hours, double maxHours);

// Why a paycheck is refused: the first of its lines, or its gross or net, beyond the limits;
// empty when none is.
CString PaycheckRefusal(IKVTCollection* details, double maxHours, double gross, double net);

}  // namespace vosk::paycheck::limits
