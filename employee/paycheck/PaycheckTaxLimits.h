// The subject wages of a tax on one check: the part of its taxable wages that lies within the
// tax's wage base, by the base's period as the table's special calculation code chooses it.
#pragma once

#include <string_view>

namespace vosk::paycheck::taxlimits {

// The to-date taxable wages of the tax before this check.
struct ToDate {
    double month = 0;
    double quarter = 0;
    double year = 0;
};

// Subject wages of `taxable` under wage base `cap` for special code `code` on a check of month
// `month` (1-12):
//   "7"   monthly: the cap on the check that brings the month up to it, minus the cap on a check
//         that brings it back below;
//   "E"   quarterly: what the quarter leaves of the cap;
//   "X"   as "E" in the last month of a quarter, else 0;
//   "01"  the smaller of the taxable wages and what the quarter leaves of the cap (never below 0);
//   other yearly: what the year leaves of the cap, 0 once it is used up, and the negative part of
//         a correction that brings the year back under it; with no cap (0) the taxable wages.
double SubjectWages(std::string_view code, double cap, double taxable, const ToDate& before, int month);

// The reversal path's rule: "7" monthly, every other code yearly.
double ReversalSubjectWages(std::string_view code, double cap, double taxable, const ToDate& before);

}  // namespace vosk::paycheck::taxlimits
