// The W-2 calculation's lookups of a to-date line's code: the year-end code the form rules test
// and key it by, and the company's set-up of the code. A company that reports with its parent
// company (parentCo, with consolidationOption 1) finds there what it does not keep itself; the
// parent is loaded once for the whole run.
#pragma once

#include <map>

#include "procpayroll/run/Late.h"

namespace vosk::yearend {

class W2CodeLookups {
public:
    // `system` is the run's system object, `company` the run's company.
    W2CodeLookups(IDispatch* system, IDispatch* company);

    // The code the year-end rules know a system tax code by: its yearEndCode, else its
    // ficaFamilyCode, else the code itself. A third party sick pay line ("FIT3P") takes the year-end
    // code of its base code followed by "3P" when the system has no code of its own for it.
    CString YearEndCode(const CString& code);

    // The company's tax of that code with the latest end date (an open end is the latest; of two
    // with the same end date the first listed), whatever the dates; when the company has none, the
    // consolidating parent's. Null when neither has one.
    IDispatchPtr FindCompanyTax(const CString& code);

    // The company's earning ("E"), deduction ("D") or tax ("T") record of the code, in force on
    // `date` (0: by code alone). When the lookup fails, the consolidating parent's; an answer
    // without a record is not looked for elsewhere. Null for any other kind.
    IDispatchPtr FindCompanyCode(const char* kind, const CString& code, DATE date);

    // The consolidating parent of the run's company, loaded on first need; null when there is
    // none (no parent, the company itself, not consolidating, or not found).
    IDispatch* Parent();

private:
    IDispatchPtr BestTax(IDispatch* company, const CString& code);

    IDispatchPtr system_;
    IDispatchPtr company_;
    IDispatchPtr parent_;
    IDispatchPtr systemTaxCodes_;
    std::map<CString, CString> yearEndCodes_;
};

}  // namespace vosk::yearend
