#include "employee/paycheck/PaycheckLinks.h"

#include "outside/components/company/VoskCompany.h"
#include "platform/com/bstr.h"

namespace vosk::paycheck {

_variant_t FirstMember(IUnknown* object, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (vosk::paysetup::LateHas(object, name)) return vosk::paysetup::LateCall(object, name);
    _com_issue_error(DISP_E_UNKNOWNNAME);
}

LONG CompanyTaxEmployeeFlag(IUnknown* companyTax) {
    IKVTCTax* own = nullptr;
    if (!companyTax || FAILED(companyTax->QueryInterface(IID_IKVTCTax, reinterpret_cast<void**>(&own))) || !own)
        return vosk::paysetup::AsLong(vosk::paysetup::LateCall(companyTax, "EmployeeTaxFlag"));
    const _com_ptr_t<IKVTCTax> held(own, false);
    LONG flag = 0;
    vosk::paysetup::Check(own->get_EmployeeTaxFlag(&flag));
    return flag;
}

CString Text(BSTR text) {
    return CString(vosk::BstrToAnsi(text).c_str());
}

}  // namespace vosk::paycheck

namespace vosk::paycheck {

namespace {
constexpr const char* kCurrentEntryId = "currentCalendarId";
}  // namespace

CurrentEntryScope::CurrentEntryScope(IUnknown* company, const CString& entry) {
    if (!company || entry.IsEmpty()) return;
    try {
        if (!vosk::paysetup::LateHas(company, kCurrentEntryId)) return;
        CString before = vosk::paysetup::AsText(vosk::paysetup::LateCall(company, kCurrentEntryId));
        if (before == entry) return;
        vosk::paysetup::LatePut(company, kCurrentEntryId, _variant_t(entry.GetString()));
        company_ = company;
        before_ = before;
    } catch (const _com_error&) {
        // A company that cannot name the entry keeps its own.
    }
}

CurrentEntryScope::~CurrentEntryScope() {
    if (!company_) return;
    try {
        vosk::paysetup::LatePut(company_, kCurrentEntryId, _variant_t(before_.GetString()));
    } catch (const _com_error&) {
    }
}

}  // namespace vosk::paycheck
