// The closing of an employee's W-2 federal block, after the to-date lines are posted: the range of
// current-period records a social security credit's exempt wages are read over, the uncollected
// social security and Medicare tax of box 12 codes A and B, and the repair of negative social
// security and Medicare wages with their third party sick pay.
//
// The routines work on the federal block and lookups the caller gives (box keys by box number, tax
// rates by system tax code), so they are tested without the outside records.
#pragma once

#include <functional>
#include <stdexcept>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/yearend/w2calc/W2FederalRows.h"

namespace vosk::yearend {

// The box numbers of the closing, as the system's W-2 box definitions list them.
inline constexpr const char* kW2BoxUncollectedSocialSecurity = "12A";
inline constexpr const char* kW2BoxUncollectedMedicare = "12B";
inline constexpr const char* kW2BoxHireExemptWages = "12CC";

// The first and last check key (yyyymmddNN) of the current-period records a year end's social
// security credit is read over: from the year's first day (19 March in 2010, when the exemption of
// hired workers began), sequence 01, to the year end's day, sequence 99.
struct W2CheckKeyRange {
    long start = 0;
    long end = 0;
};
W2CheckKeyRange CalcW2CreditRange(const COleDateTime& yearEnd);

// A current-period tax record whose code begins "SS" and ends "CR" (letter case counting).
bool CalcW2IsSocialSecurityCredit(const CString& det, const CString& detCode);

// The rate of a system tax code's "N/A" tax table in force on the year end. It raises
// W2RateMissing when the system has none: the employee's W-2 cannot be closed without it.
using W2RateLookup = std::function<double(const char* code)>;
class W2RateMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Box 12 codes A and B of a year's boxes 3 to 7 (social security wages without the tips, the tips,
// Medicare wages, the two taxes withheld): for an employee with tips, a tax more than two cents
// short of its wages (for social security, wages and tips) times the rate is uncollected tax on
// tips, up to that tax on the tips; without tips both are 0. A rate is asked for only when a
// figure needs it, and once. The W-2's closing below and the wage file's RO record both take it.
struct W2TipTaxFigures {
    double ssWages = 0, ssTips = 0, medicareWages = 0, ssTax = 0, medicareTax = 0;
};
struct W2UncollectedTipTax {
    double socialSecurity = 0;  // box 12 code A
    double medicare = 0;        // box 12 code B
};
W2UncollectedTipTax CalcW2UncollectedTipTax(const W2TipTaxFigures& figures, const W2RateLookup& rate);

// Box 12 codes A and B and the repairs of boxes 3, 5 and 7, on the federal block's amounts:
// - Medicare wages below 0 take their third party sick pay when that is above 0;
// - for an employee with social security tips (box 7), a social security or Medicare tax more
//   than two cents short of the wages (social security wages and tips) times the rate adds the
//   shortfall, up to that tax on the tips, to box 12 A or B; the expectations are of the amounts
//   before any repair. Without tips nothing goes to box 12 A or B: those codes are tax on tips;
// - social security wages below 0 take their third party sick pay when that is above 0; with tips
//   in box 7 a remainder still below 0 comes off the tips and box 3 becomes 0.
// The boxes' keys are looked up in the order the steps need them; at the first box without a
// definition the closing stops where it is (a repair made before stays) and answers false. A rate
// is asked for only when the wages or tips it multiplies are not 0, and once.
bool CalcW2CloseSocialSecurityAndMedicare(CPropertiesBlock& federal, const W2BoxKeyLookup& boxKey,
                                          const W2RateLookup& rate);

}  // namespace vosk::yearend
