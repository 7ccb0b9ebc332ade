// The Puerto Rico W-2 (W-2PR) of an employee with a Puerto Rico tax: twenty-one box amounts summed
// from the year's to-date lines, the date the employee's pension contributions began and the civil
// status. Most boxes sum the lines of the company's code group named after the box ("W2PR_box9");
// boxes 7 and 13 are the Puerto Rico income tax's ("PR") wages and tax, 17 to 20 the social security
// and Medicare wages and taxes, and 24 the social security credit's exempt wages of 2010.
//
// The sums are pure: the caller gives the lines and answers the group tests, so the box rules are
// tested without the outside records.
#pragma once

#include <functional>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::yearend {

// The box keys of the W-2PR in the order they are written; the code groups of the boxes summed by
// group carry the same names.
inline constexpr int kW2PRBoxCount = 21;
extern const char* const kW2PRBoxKeys[kW2PRBoxCount];

// One to-date line: kind ("T", "E", "D"), code, taxable wages and amount.
struct W2PRLine {
    CString det;
    CString code;
    double taxable = 0;
    double amount = 0;
};

// Whether the company's code group of that name holds the line's code; false when there is no such
// group or it cannot say.
using W2PRGroupTest = std::function<bool(const char* group, const CString& det, const CString& code)>;

class W2PRBoxes {
public:
    // Adds one line of the W-2 year `year` to every box it feeds (a code in two groups feeds both).
    // Amounts are summed as they are, negative ones too.
    void Add(const W2PRLine& line, int year, const W2PRGroupTest& inGroup);
    // Box 24's exempt wages (a current-period social security credit record of 2010).
    void AddExemptWages(double wages);
    // A 2010 line of a social security credit was met: box 24 is to be read.
    bool SocialSecurityCredit() const { return credit_; }
    double Box(const char* key) const;
    // Adds every box's sum to its key (a fresh block holds none: each key is written, "0.00" for
    // an empty box), then marks the block "HasPuertoRico".
    void Write(CPropertiesBlock& federal) const;

private:
    double sums_[kW2PRBoxCount] = {};
    bool credit_ = false;
};

// The first year whose pay is searched for the pension's start: the year of hire, but none before
// 2006.
int CalcW2PRPensionSearchStart(const COleDateTime& hireDate);

// The civil status of the Puerto Rico tax's filing status: "M" for "MJ", "MS" and "H", else "S".
const char* CalcW2PRCivilStatus(const CString& filingStatus);

// Whether a year-to-date line marks its employee as one with a Puerto Rico W-2: a tax whose code
// ends "PR".
bool CalcW2PRIsPuertoRicoTax(const CString& det, const CString& code);

}  // namespace vosk::yearend
