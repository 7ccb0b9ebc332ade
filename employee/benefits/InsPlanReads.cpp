#include "employee/benefits/InsPlanReads.h"

#include <iterator>

#include "outside/components/company/VoskCompany.h"

namespace vosk::benefits {

namespace links = vosk::paysetup;

namespace {

using Plan = IKVTCInsPlan;

template <class Getter>
struct Member {
    const char* name;
    Getter get;
};

constexpr Member<HRESULT (Plan::*)(BSTR*)> kTexts[] = {
    {"ageBasis", &Plan::get_ageBasis},
    {"planType", &Plan::get_planType},
    {"premiumBasis", &Plan::get_premiumBasis},
    {"dedFreqCalc", &Plan::get_dedFreqCalc},
    {"coverageEndRule", &Plan::get_coverageEndRule},
    {"coverageStartRule", &Plan::get_coverageStartRule},
    {"erContributionBasis", &Plan::get_erContributionBasis},
    {"familyLabel", &Plan::get_familyLabel},
    {"premiumFunction", &Plan::get_premiumFunction},
    {"DedCode", &Plan::get_DedCode},
    {"s125DedCode", &Plan::get_s125DedCode},
    {"spreadMethod", &Plan::get_spreadMethod},
    {"calcType", &Plan::get_calcType},
    {"comment", &Plan::get_comment},
    {"erEarnCode", &Plan::get_erEarnCode},
    {"ScriptFunction", &Plan::get_ScriptFunction},
};
static_assert(std::size(kTexts) == static_cast<size_t>(PlanTexts::ScriptFunction) + 1);

constexpr Member<HRESULT (Plan::*)(BSTR*)> kCustomLabels[] = {
    {"custom1Label", &Plan::get_custom1Label},
    {"custom2Label", &Plan::get_custom2Label},
    {"custom3Label", &Plan::get_custom3Label},
    {"custom4Label", &Plan::get_custom4Label},
};

constexpr Member<HRESULT (Plan::*)(double*)> kNumbers[] = {
    {"minimumAmount", &Plan::get_minimumAmount},
    {"maximumAmount", &Plan::get_maximumAmount},
    {"maximumSalary", &Plan::get_maximumSalary},
    {"coveragePercent", &Plan::get_coveragePercent},
    {"erContribution", &Plan::get_erContribution},
    {"erContributionMax", &Plan::get_erContributionMax},
    {"coverageUnit", &Plan::get_coverageUnit},
    {"erMonthlyMax", &Plan::get_erMonthlyMax},
    {"planDate", &Plan::get_planDate},
};
static_assert(std::size(kNumbers) == static_cast<size_t>(PlanNumbers::planDate) + 1);

constexpr Member<HRESULT (Plan::*)(LONG*)> kLongs[] = {
    {"ageAsOfJanuary1", &Plan::get_ageAsOfJanuary1},
    {"multipleChildren", &Plan::get_multipleChildren},
    {"bankAccountRequired", &Plan::get_bankAccountRequired},
    {"coverageRoundTo", &Plan::get_coverageRoundTo},
    {"coverageRoundMode", &Plan::get_coverageRoundMode},
    {"subtractCredit", &Plan::get_subtractCredit},
    {"maximumChildren", &Plan::get_maximumChildren},
    {"maximumChildAge", &Plan::get_maximumChildAge},
    {"ageRated", &Plan::get_ageRated},
    {"compensationBased", &Plan::get_compensationBased},
    {"DeductNetOfContribution", &Plan::get_DeductNetOfContribution},
    {"payeePayment", &Plan::get_payeePayment},
};
static_assert(std::size(kLongs) == static_cast<size_t>(PlanLongs::payeePayment) + 1);

// The plan's members through its own interface, else by name (an object without it: E_NOINTERFACE or
// any other refusal).
using PlanMembers = links::OwnMembers<Plan>;

PlanMembers Own(IUnknown* plan) {
    return PlanMembers(plan, IID_IKVTCInsPlan);
}

CString Text(IUnknown* plan, const Member<HRESULT (Plan::*)(BSTR*)>& member) {
    return Own(plan).Text(member.get, member.name);
}

}  // namespace

CString PlanText(IUnknown* plan, PlanTexts member) { return Text(plan, kTexts[static_cast<size_t>(member)]); }

CString PlanCustomLabel(IUnknown* plan, int n) {
    if (n < 1 || n > static_cast<int>(std::size(kCustomLabels))) _com_issue_error(E_INVALIDARG);
    return Text(plan, kCustomLabels[n - 1]);
}

double PlanNumber(IUnknown* plan, PlanNumbers member) {
    const auto& m = kNumbers[static_cast<size_t>(member)];
    return Own(plan).Double(m.get, m.name);
}

LONG PlanLong(IUnknown* plan, PlanLongs member) {
    const auto& m = kLongs[static_cast<size_t>(member)];
    return Own(plan).Long(m.get, m.name);
}

DATE PlanAgeDate(IUnknown* plan) {
    // By name, an empty or null date is no date.
    const PlanMembers planOf = Own(plan);
    Plan* own = planOf.Own();
    if (!own) {
        _variant_t v = links::LateCall(plan, "ageDate");
        if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
        v.ChangeType(VT_DATE);
        return v.date;
    }
    DATE d = 0;
    links::Check(own->get_ageDate(&d));
    return d;
}

double PlanPremium(IUnknown* plan, LONG age, const char* column, DATE checkDate) {
    const PlanMembers planOf = Own(plan);
    Plan* own = planOf.Own();
    if (!own)
        return links::AsDouble(links::LateCall(plan, "Premium", {_variant_t(age), _variant_t(_bstr_t(column)),
                                                                 _variant_t(checkDate, VT_DATE)}));
    double rate = 0;
    links::Check(own->Premium(age, _bstr_t(column), checkDate, &rate));
    return rate;
}

double PlanBandAmount(IUnknown* plan, const char* table, LONG age, const char* column, DATE date) {
    const PlanMembers planOf = Own(plan);
    Plan* own = planOf.Own();
    if (!own)
        return links::AsDouble(links::LateCall(plan, "BandAmount", {_variant_t(_bstr_t(table)), _variant_t(age),
                                                                    _variant_t(_bstr_t(column)), _variant_t(date, VT_DATE)}));
    double amount = 0;
    links::Check(own->BandAmount(_bstr_t(table), age, _bstr_t(column), date, &amount));
    return amount;
}

CString StatusTypeOf(IUnknown* statusCode) {
    return links::OwnMembers<IKVTCEmployeeStatus>(statusCode, IID_IKVTCEmployeeStatus)
        .Text(&IKVTCEmployeeStatus::get_statusType, "statusType");
}

}  // namespace vosk::benefits
