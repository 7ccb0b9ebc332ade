// What the paycheck classes use of the objects around them: the pay setup records' links and late
// binding (employee/paysetup/PaySetupLinks.h), and the names of the company members they read.
//
// The company is an outside server; its members are called by name through IDispatch, so this
// server builds without its headers. Where the company names one thing in two ways, the names are
// tried in the order given and the first the company has is used.
#pragma once

#include <initializer_list>

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

namespace vosk::paycheck {

using vosk::paysetup::CollectionPtr;
using vosk::paysetup::EntityPtr;
using OwnerLink = vosk::paysetup::RecordLink;

// Company members.
namespace company {
inline constexpr const char* kEarningCodes = "EarningCodes";
inline constexpr const char* kDeductionCodes = "DeductionCodes";
inline constexpr const char* kTaxCodes = "TaxCodes";
inline constexpr const char* kCodeGroups = "CodeGroups";
inline constexpr const char* kPayFrequencies = "PayFrequencies";
inline constexpr const char* kCalendars = "Calendars";
inline constexpr const char* kCurrentCalendar = "CurrentCalendar";
inline constexpr const char* kCheckAttributes = "CheckAttributes";
inline constexpr const char* kDefaultCheckAttributes = "DefaultCheckAttributes";
inline constexpr const char* kRateLookupOption = "RateLookupOption";
inline constexpr const char* kRateStartDateOption = "RateStartDateOption";
}  // namespace company

// The value of the first member of `names` that `object` has; raises DISP_E_UNKNOWNNAME when it has
// none of them, and the member's own failure otherwise.
_variant_t FirstMember(IUnknown* object, std::initializer_list<const char*> names);

// The object's interface `iid` as `T`; null for E_NOINTERFACE, _com_error for any other failure.
template <class T>
_com_ptr_t<T> QueryAs(IUnknown* object, const IID& iid) {
    if (!object) return _com_ptr_t<T>();
    T* p = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
    if (hr == E_NOINTERFACE) return _com_ptr_t<T>();
    if (FAILED(hr)) _com_issue_error(hr);
    return _com_ptr_t<T>(p, false);
}

// A text as the 8-bit CString the framework keeps.
CString Text(BSTR text);

// A record's member read through its getter: a text (the BSTR taken over) or any other value; a
// failure raises _com_error.
template <class R>
CString TextOf(R* record, HRESULT (R::*get)(BSTR*)) {
    BSTR raw = nullptr;
    vosk::paysetup::Check((record->*get)(&raw));
    return Text(_bstr_t(raw, false));
}
template <class R, class T>
T ValueOf(R* record, HRESULT (R::*get)(T*)) {
    T value{};
    vosk::paysetup::Check((record->*get)(&value));
    return value;
}
// Writes a text member of a paycheck line through its setter; a failure raises _com_error.
inline void PutText(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*put)(BSTR), const CString& text) {
    vosk::paysetup::Check((line->*put)(_bstr_t(text.GetString())));
}

// Makes a calendar entry the company's current one for as long as the object lives, and then puts
// back the entry the company named before. The dates a paycheck starts its rates, deductions and
// automatic pays from, and the entry rules of its codes, come from the company's current entry,
// so a paycheck is calculated with its own entry current. Nothing is saved. A company without the
// member, or an empty entry, leaves the company as it is.
class CurrentEntryScope {
public:
    CurrentEntryScope(IUnknown* company, const CString& entry);
    ~CurrentEntryScope();
    CurrentEntryScope(const CurrentEntryScope&) = delete;
    CurrentEntryScope& operator=(const CurrentEntryScope&) = delete;

private:
    _com_ptr_t<IUnknown> company_;  // held only while the entry was changed
    CString before_;
};

}  // namespace vosk::paycheck
