#include "employee/paycheck/PaycheckLinks.h"

#include "outside/components/company/VoskCompany.h"
#include "platform/com/bstr.h"
#include "platform/com/dispids.h"

namespace vosk::paycheck {

// One IDispatch and one member number serve both the question and the call.
_variant_t FirstMember(IUnknown* object, std::initializer_list<const char*> names) {
    if (!object) _com_issue_error(E_POINTER);
    IDispatch* raw = nullptr;
    vosk::paysetup::Check(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&raw)));
    const _com_ptr_t<IDispatch> d(raw, false);
    for (const char* name : names) {
        HRESULT hr = S_OK;
        const DISPID id = vosk::KeptDispIdOf(raw, name, &hr);
        if (FAILED(hr)) continue;
        _variant_t result;
        vosk::paysetup::Check(
            vosk::paysetup::LateInvoke(raw, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0, &result));
        return result;
    }
    _com_issue_error(DISP_E_UNKNOWNNAME);
}

CString Text(BSTR text) {
    return CString(vosk::BstrToAnsi(text).c_str());
}

}  // namespace vosk::paycheck

namespace vosk::paycheck {

namespace {

constexpr const char* kCurrentEntryId = "currentCalendarId";

// The company server's own company is asked through its interface; any other object by name.
using OwnCompany = vosk::paysetup::OwnMembers<IKVTCompany>;

void PutCurrentEntry(IUnknown* company, const OwnCompany& companyOf, const CString& entry) {
    if (IKVTCompany* own = companyOf.Own()) {
        vosk::paysetup::Check(own->put_currentCalendarId(_bstr_t(entry.GetString())));
        return;
    }
    vosk::paysetup::LatePut(company, kCurrentEntryId, _variant_t(entry.GetString()));
}

}  // namespace

CurrentEntryScope::CurrentEntryScope(IUnknown* company, const CString& entry) {
    if (!company || entry.IsEmpty()) return;
    try {
        const OwnCompany companyOf(company, IID_IKVTCompany);
        if (!companyOf.Own() && !vosk::paysetup::LateHas(company, kCurrentEntryId)) return;
        const CString before = companyOf.Text(&IKVTCompany::get_currentCalendarId, kCurrentEntryId);
        if (before == entry) return;
        PutCurrentEntry(company, companyOf, entry);
        company_ = company;
        before_ = before;
    } catch (const _com_error&) {
        // A company that cannot name the entry keeps its own.
    }
}

CurrentEntryScope::~CurrentEntryScope() {
    if (!company_) return;
    try {
        PutCurrentEntry(company_, OwnCompany(company_, IID_IKVTCompany), before_);
    } catch (const _com_error&) {
    }
}

}  // namespace vosk::paycheck
