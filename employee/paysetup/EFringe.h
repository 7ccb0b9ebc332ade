// CEFringe: one recurring earning or fringe benefit of an employee (table "EFringe"): which
// company earning code it follows, how it is calculated, its rate, units and amount, how often it
// falls due, its limits and goal, and the codes its paycheck line carries. The paycheck
// calculation reads it, clamps its amounts and updates its balances through the members below; it
// never saves itself from them.
#pragma once

#include "employee/paysetup/CompanyCodedRecord.h"
#include "employee/runtime/EntityProps.h"
#include "employee/runtime/resource.h"

struct CEFringeTraits {
    static constexpr const char* kCodeColumn = "ecode";
    static constexpr const char* kCodes = "EarningCodes";
    static constexpr const char* kCodeTable = "CEarn";
    static constexpr const IID& kCodeIID = vosk::paysetup::kIID_IKVTCEarn;
    // New earnings are dated like new automatic pays.
    static constexpr const char* kStartOption = "AutoPayStartDateOption";
    static constexpr vosk::paysetup::ControlledField kFields[] = {
        {"calcCode", "calcCode", "calcCodeLocked", true},
        {"rate", "rate", "tabled", false},
        {"units", "units", "unitsLocked", false},
        {"amount", "amount", "amountLocked", false},
        {"frequency", "frequency", "frequencyLocked", true},
        {"minimum", "minimum", "minimumLocked", false},
        {"maximum", "maximum", "maximumLocked", false},
        {"annualMaximum", "annualMaximum", "annualMaximumLocked", false},
        {"agency", "agency", "agencyLocked", true},
    };
};

class CEFringe
    : public vosk::paysetup::CompanyCodedRecord<KVT_ENTITY_COLUMNS(CEFringe, EFringe), CEFringeTraits> {
public:
    KVT_ENTITY_CLASS(CEFringe, IKVTEFringe, IDR_EFringe)

    CEFringe();

    // ------------------------------------------------------------------------------ IKVTEFringe
    HRESULT get_IsDependent(LONG* pVal) override;
    HRESULT get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) override;
    HRESULT UpdateBalances(DATE checkDate, double dAmount, LONG bUpdateLastTaken) override;
    HRESULT get_CEarn(IKVTEntity** pVal) override;
    HRESULT get_Comment(BSTR* pVal) override;
    HRESULT get_description(BSTR* pVal) override;
    HRESULT SetupNewEarning(BSTR newVal) override;

    // ------------------------------------------------------------------------------ framework
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplApplyDefaults() override;
};
