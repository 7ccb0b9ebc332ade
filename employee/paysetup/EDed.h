// CEDed: one recurring deduction of an employee (table "EDed"): which company deduction code it
// follows, how much is taken, how often, within which limits, towards which goal, and to whom the
// money goes. The paycheck calculation reads it, clamps its amounts and updates its balances
// through the members below; it never saves itself from them.
#pragma once

#include "employee/paysetup/CompanyCodedRecord.h"
#include "employee/runtime/EntityProps.h"
#include "employee/runtime/resource.h"

struct CEDedTraits {
    static constexpr const char* kCodeColumn = "dcode";
    static constexpr const char* kCodes = "DeductionCodes";
    static constexpr const char* kCodeTable = "CDed";
    static constexpr const IID& kCodeIID = vosk::paysetup::kIID_IKVTCDed;
    static constexpr const char* kStartOption = "DedStartDateOption";
    static constexpr vosk::paysetup::ControlledField kFields[] = {
        {"calcCode", "calcCode", "calcCodeLocked", true},
        {"rate", "rate", "tabled", false},
        {"frequency", "frequency", "frequencyLocked", true},
        {"agency", "agency", "agencyLocked", true},
        {"minimum", "minimum", "minimumLocked", false},
        {"maximum", "maximum", "maximumLocked", false},
        {"annualMaximum", "annualMaximum", "annualMaximumLocked", false},
    };
};

class CEDed : public vosk::paysetup::CompanyCodedRecord<KVT_ENTITY_COLUMNS(CEDed, EDed), CEDedTraits> {
public:
    KVT_ENTITY_CLASS(CEDed, IKVTEDed, IDR_EDed)

    CEDed();

    // ------------------------------------------------------------------------------ IKVTEDed
    HRESULT get_IsInsurance(LONG* pVal) override;
    HRESULT put_IsInsurance(LONG newVal) override;
    HRESULT get_CDed(IKVTEntity** pVal) override;
    HRESULT get_Comment(BSTR* pVal) override;
    HRESULT get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) override;
    HRESULT get_IsPretax(LONG* pVal) override;
    HRESULT get_Is401k(LONG* pVal) override;
    HRESULT UpdateBalances(DATE checkDate, double dAmount, double dDropped, LONG bUpdateLastTaken) override;
    HRESULT get_description(BSTR* pVal) override;
    HRESULT SetupNewDeduction(BSTR newVal) override;

    // ------------------------------------------------------------------------------ framework
    HRESULT ImplGetIsDirty(int* pVal) override;
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplApplyDefaults() override;

protected:
    vosk::paysetup::EntityPtr LookupCodeFor(const char* column) override;

private:
    HRESULT CodeFlag(const char* member, LONG* pVal);

    // In memory only: the record stands for an insurance enrolment and never counts as changed.
    LONG m_isInsurance = 0;
};
