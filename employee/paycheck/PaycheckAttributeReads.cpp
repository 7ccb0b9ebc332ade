#include "employee/paycheck/PaycheckAttributeReads.h"

#include <iterator>

#include "outside/components/company/VoskCompany.h"

namespace vosk::paycheck::attributes {

namespace links = vosk::paysetup;

namespace {

using Detail = IKVTCCheckAttributeDetail;

// Each setting's member name and its getter on the detail's interface (one of the three, by kind).
struct Member {
    const char* name;
    HRESULT (Detail::*text)(BSTR*);
    HRESULT (Detail::*number)(LONG*);
    HRESULT (Detail::*real)(double*);
};

constexpr Member kMembers[] = {
    {"specialCheck", nullptr, &Detail::get_specialCheck, nullptr},
    {"taxFrequency", &Detail::get_taxFrequency, nullptr, nullptr},
    {"deductionMultiplier", nullptr, &Detail::get_deductionMultiplier, nullptr},
    {"dedBlocks", &Detail::get_dedBlocks, nullptr, nullptr},
    {"earnBlocks", &Detail::get_earnBlocks, nullptr, nullptr},
    {"taxBlocks", &Detail::get_taxBlocks, nullptr, nullptr},
    {"dirDepBlocked", nullptr, &Detail::get_dirDepBlocked, nullptr},
    {"accrualsBlocked", nullptr, &Detail::get_accrualsBlocked, nullptr},
    {"distributionsBlocked", nullptr, &Detail::get_distributionsBlocked, nullptr},
    {"userMemo", &Detail::get_userMemo, nullptr, nullptr},
    {"checkstubMemo", &Detail::get_checkstubMemo, nullptr, nullptr},
    {"blockInsurance", nullptr, &Detail::get_blockInsurance, nullptr},
    {"dirDepBlocks", &Detail::get_dirDepBlocks, nullptr, nullptr},
    {"ovFITWPercent", nullptr, nullptr, &Detail::get_ovFITWPercent},
    {"ovSITWPercent", nullptr, nullptr, &Detail::get_ovSITWPercent},
    {"weeksWorkedBlocked", nullptr, &Detail::get_weeksWorkedBlocked, nullptr},
    {"blockAdditionalTax", nullptr, &Detail::get_blockAdditionalTax, nullptr},
};
static_assert(std::size(kMembers) == static_cast<size_t>(Setting::blockAdditionalTax) + 1);

const Member& MemberOf(Setting setting) { return kMembers[static_cast<size_t>(setting)]; }

}  // namespace

Reads::Reads(IKVTEntity* detail) : record_(detail) {
    if (!detail) _com_issue_error(E_POINTER);
    Detail* raw = nullptr;
    if (SUCCEEDED(detail->QueryInterface(IID_IKVTCCheckAttributeDetail, reinterpret_cast<void**>(&raw))) && raw)
        own_ = _com_ptr_t<IUnknown>(raw, false);
}

CString Reads::Text(Setting setting) const {
    const Member& m = MemberOf(setting);
    if (!m.text) _com_issue_error(E_INVALIDARG);
    if (!own_) return links::AsText(links::LateCall(record_, m.name));
    BSTR v = nullptr;
    links::Check((static_cast<Detail*>(own_.GetInterfacePtr())->*m.text)(&v));
    return vosk::paycheck::Text(_bstr_t(v, false));
}

LONG Reads::Long(Setting setting) const {
    const Member& m = MemberOf(setting);
    if (!m.number) _com_issue_error(E_INVALIDARG);
    if (!own_) return links::AsLong(links::LateCall(record_, m.name));
    LONG v = 0;
    links::Check((static_cast<Detail*>(own_.GetInterfacePtr())->*m.number)(&v));
    return v;
}

double Reads::Double(Setting setting) const {
    const Member& m = MemberOf(setting);
    if (!m.real) _com_issue_error(E_INVALIDARG);
    if (!own_) return links::AsDouble(links::LateCall(record_, m.name));
    double v = 0;
    links::Check((static_cast<Detail*>(own_.GetInterfacePtr())->*m.real)(&v));
    return v;
}

EntityPtr DetailOf(IKVTEntity* attribute) {
    _com_ptr_t<IKVTCCheckAttribute> own;
    if (attribute) attribute->QueryInterface(IID_IKVTCCheckAttribute, reinterpret_cast<void**>(&own));
    if (!own) return links::AsEntity(links::LateCall(attribute, "Detail"));
    IKVTEntity* raw = nullptr;
    links::Check(own->get_Detail(&raw));
    return EntityPtr(raw, false);
}

}  // namespace vosk::paycheck::attributes
