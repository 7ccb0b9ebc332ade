// The figures of the tax liability step, on a payroll's liability rows held in memory: the
// amounts recomputed from tax tables, the MO discount, the social security deferral into its
// COVID21 and COVID22 parts and the caps on the COVID credits. Nothing here reaches a database
// or an outside object; the step loads the rows, calls these and saves the rows marked changed.
#pragma once

#include <limits>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll::taxmoney {

// One liability row of a payroll (table CTaxLiability).
struct Liability {
    CString guid;  // the stored row's identity; empty for a row made by the step
    CString tcode;
    CString transtype;  // "L" liability, "C" credit
    CString calendarId;
    DATE liabilityDate = 0;
    LONG process = 0;
    double amount = 0;
    double taxable = 0;
    bool changed = false;  // to be saved
};

// A company tax-code record's code and span (both ends included; an end date of 0 is open).
struct TaxCodeSpan {
    CString tcode;
    DATE startDate = 0;
    DATE endDate = 0;
};

// The tax variants of the federal codes, in the order the step handles them.
inline const char* const kVariants[] = {"", "43", "PR", "43PR"};

// No quarter limit on a credit.
inline constexpr double kNoLimit = std::numeric_limits<double>::max();

// The company's third-party sick pay withholding code in force on the check date: the first code
// in collection order beginning "FITW" and ending "3P" (case-sensitive), else "FITW".
CString FindFitw3p(const std::vector<TaxCodeSpan>& codes, DATE checkDate);

// The code a liability is looked up under among the company's tax codes: a credit ("C") coded
// "SS43PR-R" is the company code "SS43PRR-CR"; every other row its own code.
CString CompanyCodeOf(const CString& tcode, const CString& transtype);

// Type "U": `rate` (in units of 0.00001) per hour above `limit` hours in the quarter, at most for
// this payroll's hours; to the cent.
double HoursAboveLimit(double rate, double limit, double quarterHours, double payrollHours);
// Any other type: the taxable wages times the company's rate, to the cent.
double WagesTimesRate(double taxable, double rate);

// The MO discount earned on the year's MO liabilities: 2 percent up to 5,000, 1 percent from
// 5,000 to 10,000, 0.5 percent above, each step to the cent.
double MoDiscountEarned(double mo);
// The discount to book now: earned less what is booked, to the cent.
double MoDiscountChange(double earned, double booked);

// "A" for a check date on or after 04/01/2021, else empty: the credit codes of the later rules.
CString CreditModeLetter(DATE checkDate);

// Splits the first row coded "SS" + v + "-R" (when its amount is not 0) into two new rows
// "SS" + v + "COVID21-R" (half, to the cent) and "SS" + v + "COVID22-R" (the rest), made from
// `entry` (calendar, check date, process), and sets the source to 0. Answers whether it split.
bool DeferSocialSecurity(std::vector<Liability>& rows, const CString& variant, const Liability& entry);
// Whether the rows hold a non-zero "SS" + v + "-R" row to defer.
bool HasSocialSecurityToDefer(const std::vector<Liability>& rows, const CString& variant);

struct CreditSums {
    double federalBase = 0, s = 0, f = 0, erc = 0, cobra = 0;
};
// The federal liability base and the four credits of variant v under mode letter m.
CreditSums SumCreditBases(const std::vector<Liability>& rows, const CString& mode, const CString& variant);

// Lowers the rows of `code` in order, each at most to 0, by `cut` in all; answers what was taken.
double LowerCredit(std::vector<Liability>& rows, const CString& code, double cut);

// Caps the ERC credit `total` of variant v at the quarter's remaining `allowance` (a negative
// allowance allows nothing). Answers the ERC credit after the cap; `limited` tells whether rows
// were lowered.
double LimitErcToQuarter(std::vector<Liability>& rows, const CString& variant, double total, double allowance,
                         bool* limited);

// The quarter's remaining ERC allowance: `limit` less what other payrolls of the quarter took;
// no limit when the code has no quarter limit or the limit is 0.
double ErcQuarterRemaining(bool quarterLimitOn, double limit, double takenByOthers);

// Caps the credits of variant v at the federal base after the ERC quarter cap: the excess is
// taken from the COBRA, ERC, F and S credits in that order. Answers whether the credits were over
// the base.
bool LimitCovidCredits(std::vector<Liability>& rows, const CString& mode, const CString& variant,
                       double ercAllowance, bool* ercLimited);

}  // namespace vosk::procpayroll::taxmoney
