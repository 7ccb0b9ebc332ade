// Reads of the company's earning codes, rate set-up and calendar entries through their own
// interfaces, for the sources that cannot see the company component's interfaces (its header
// declares the script runner's interface again, which the employee's entity header declares too).
// Each asks the object's own interface when it has it, else the member by name (a script's
// object, another component's), and raises _com_error with the member's own failure.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"

namespace vosk::paysetup {

// An earning code's rate (its "rate"), its addition to a rate ("RateAdder") and its factor on a
// rate ("RateFactor").
enum class EarningRateFigure { Rate, Addition, Factor };
double EarningRateNumber(IKVTEntity* earning, EarningRateFigure figure);

// Whether an earning code blocks no tax at all: its own interface's list of blocked taxes names
// none (empty, or only blanks and commas), which is when its IsBlockedFor answers 0 for every tax.
// False for a record without that interface: it is asked tax by tax.
bool EarningBlocksNone(IKVTEntity* earning);

// Whether the company chooses the employee's rate records at a line's begin date (its
// "RatesByDetailBeginDate" is 1).
bool CompanyRatesByLineDate(IUnknown* company);

// A calendar entry's period begin ("PeriodBegin").
DATE CalendarPeriodBegin(IUnknown* calendar);

}  // namespace vosk::paysetup
