// The settings a check attribute detail gives the paycheck before it is calculated (its pay type's
// special-check flag, blocks, memos, withholding overrides, …).
#pragma once

#include "employee/paycheck/PaycheckLinks.h"

namespace vosk::paycheck::attributes {

enum class Setting {
    specialCheck,
    taxFrequency,
    deductionMultiplier,
    dedBlocks,
    earnBlocks,
    taxBlocks,
    dirDepBlocked,
    accrualsBlocked,
    distributionsBlocked,
    userMemo,
    checkstubMemo,
    blockInsurance,
    dirDepBlocks,
    ovFITWPercent,
    ovSITWPercent,
    weeksWorkedBlocked,
    blockAdditionalTax,
};

// Reads one detail's settings. A detail of the company's server is read through its own interface,
// asked for once; any other object (a script's, another component's) by the member's name. Both
// give the same answer; a failure is raised as _com_error with the member's own code. A setting
// read as the wrong kind (a text as a number) raises E_INVALIDARG.
class Reads {
public:
    explicit Reads(IKVTEntity* detail);
    Reads(const Reads&) = delete;
    Reads& operator=(const Reads&) = delete;

    CString Text(Setting setting) const;
    LONG Long(Setting setting) const;
    double Double(Setting setting) const;

private:
    IKVTEntity* record_;
    _com_ptr_t<IUnknown> own_;  // the detail's own interface; null for any other object
};

// The detail a pay type's record (a company check attribute) names: asked through the record's
// own interface where it has it, else by the member's name ("Detail"). Null when there is none;
// a failure is raised as _com_error.
EntityPtr DetailOf(IKVTEntity* attribute);

}  // namespace vosk::paycheck::attributes
