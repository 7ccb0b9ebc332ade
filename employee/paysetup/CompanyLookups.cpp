/*
 * Answers a paycheck's repeated questions to the company and its codes by two routes: a direct
 * call when QueryInterface finds the known interface, else a late-bound call by member name.
 * Company look-ups get the first route from OwnCompany; code members get it from AskCodeMember,
 * which picks a static getter table by interface id. No state is kept between calls, so each
 * look-up queries the object again. Results come back either as an HRESULT with an out parameter,
 * or as a value with failures raised, and callers must know which style they are using.
 */
#include "employee/paysetup/CompanyLookups.h"

#include <cstring>

#include "outside/components/company/VoskCompany.h"

namespace vosk::paysetup {

namespace {

// QueryInterface hands over a reference, so the smart pointer adopts it (false: no AddRef) and
// releases it once. A null object or a failed query gives an empty pointer, which callers test to
// choose the by-name route.
_com_ptr_t<IKVTCompany> OwnCompany(IUnknown* company) {
    IKVTCompany* own = nullptr;
    if (!company || FAILED(company->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&own))))
        own = nullptr;
    return _com_ptr_t<IKVTCompany>(own, false);
}

// These strings serve two directions: they are the property names passed to LateCall, and
// CompanyListNamed searches them to turn a name into a list. A new enumerator needs a case here as
// well as an entry in kLists there.
const char* ListName(CompanyList list) {
    switch (list) {
        case CompanyList::TaxCodes: return "TaxCodes";
        case CompanyList::PayFrequencies: return "PayFrequencies";
        case CompanyList::Calendars: return "Calendars";
        case CompanyList::DeductionCodes: return "DeductionCodes";
        case CompanyList::EarningCodes: return "EarningCodes";
        case CompanyList::Services: return "Services";
        case CompanyList::FrequencyCodes: return "FrequencyCodes";
        case CompanyList::CodeGroups: return "CodeGroups";
        case CompanyList::WorkersCompClasses: return "WorkersCompClasses";
        case CompanyList::CheckAttributes: return "CheckAttributes";
    }
    return "";
}

// The members of a deduction or earning code that its employee records follow and the paycheck's
// stages read, with their getters on the code's interface (the one of its kind).
template <class Itf>
constexpr CodeGetter<Itf> Text(const char* name, HRESULT (Itf::*get)(BSTR*)) {
    // The initializer is positional: name, text, number, flag. Each of the three builders fills
    // one getter slot and leaves the other two null, and AskOwn relies on that null to detect a
    // request of the wrong kind.
    return {name, get, nullptr, nullptr};
}
template <class Itf>
constexpr CodeGetter<Itf> Number(const char* name, HRESULT (Itf::*get)(double*)) {
    return {name, nullptr, get, nullptr};
}
template <class Itf>
constexpr CodeGetter<Itf> Flag(const char* name, HRESULT (Itf::*get)(LONG*)) {
    return {name, nullptr, nullptr, get};
}

using D = IKVTCDed;
// The builder chosen for a row decides which reader can use it: Text rows serve CodeMemberText,
// Number rows CodeMemberDouble and Flag rows CodeMemberLong. The getter's signature must fit the
// builder or the row does not compile. Names are matched with case, so "rate" is found and "Rate"
// is not.
constexpr CodeGetter<D> kDedMembers[] = {
    Text<D>("calcCode", &D::get_calcCode),
    Number<D>("rate", &D::get_rate),
    Text<D>("frequency", &D::get_frequency),
    Text<D>("agency", &D::get_agency),
    Number<D>("minimum", &D::get_minimum),
    Number<D>("maximum", &D::get_maximum),
    Number<D>("annualMaximum", &D::get_annualMaximum),
    Flag<D>("calcCodeLocked", &D::get_calcCodeLocked),
    Flag<D>("tabled", &D::get_tabled),
    Flag<D>("frequencyLocked", &D::get_frequencyLocked),
    Flag<D>("agencyLocked", &D::get_agencyLocked),
    Flag<D>("minimumLocked", &D::get_minimumLocked),
    Flag<D>("maximumLocked", &D::get_maximumLocked),
    Flag<D>("annualMaximumLocked", &D::get_annualMaximumLocked),
    Flag<D>("pretax", &D::get_pretax),
    Flag<D>("UsePayPeriod", &D::get_UsePayPeriod),
    Flag<D>("compensationLimit", &D::get_compensationLimit),
    Flag<D>("paidViaDirectDeposit", &D::get_paidViaDirectDeposit),
    Text<D>("DedType", &D::get_DedType),
    Text<D>("CalendarCode", &D::get_CalendarCode),
    Text<D>("DefaultAgency", &D::get_DefaultAgency),
    Flag<D>("is401k", &D::get_is401k),
    Flag<D>("arrears", &D::get_arrears),
    Flag<D>("electronicPayment", &D::get_electronicPayment),
};

using E = IKVTCEarn;
// This table differs from the deduction one, so the same name can take different routes:
// "Multiplier" is listed here but not for deductions, while "arrears" is listed there and for an
// earning code is asked by name.
constexpr CodeGetter<E> kEarnMembers[] = {
    Text<E>("calcCode", &E::get_calcCode),
    Number<E>("rate", &E::get_rate),
    Number<E>("units", &E::get_units),
    Number<E>("amount", &E::get_amount),
    Text<E>("frequency", &E::get_frequency),
    Number<E>("minimum", &E::get_minimum),
    Number<E>("maximum", &E::get_maximum),
    Number<E>("annualMaximum", &E::get_annualMaximum),
    Text<E>("agency", &E::get_agency),
    Flag<E>("calcCodeLocked", &E::get_calcCodeLocked),
    Flag<E>("tabled", &E::get_tabled),
    Flag<E>("unitsLocked", &E::get_unitsLocked),
    Flag<E>("amountLocked", &E::get_amountLocked),
    Flag<E>("frequencyLocked", &E::get_frequencyLocked),
    Flag<E>("minimumLocked", &E::get_minimumLocked),
    Flag<E>("maximumLocked", &E::get_maximumLocked),
    Flag<E>("annualMaximumLocked", &E::get_annualMaximumLocked),
    Flag<E>("agencyLocked", &E::get_agencyLocked),
    Flag<E>("UsePayPeriod", &E::get_UsePayPeriod),
    Text<E>("CalendarCode", &E::get_CalendarCode),
    Text<E>("DefaultAgency", &E::get_DefaultAgency),
    Number<E>("Multiplier", &E::get_Multiplier),
    Number<E>("OvertimeFactor", &E::get_OvertimeFactor),
    Number<E>("RateAdder", &E::get_RateAdder),
};

// The callers name members by literals the linker merges with these, so the addresses usually
// match; the names are compared only when none does.
template <class Itf, size_t N>
const CodeGetter<Itf>* GetterNamed(const CodeGetter<Itf> (&members)[N], const char* name) {
    for (const CodeGetter<Itf>& m : members)
        if (m.name == name) return &m;
    for (const CodeGetter<Itf>& m : members)
        if (strcmp(m.name, name) == 0) return &m;
    return nullptr;
}

// Asks the code's own interface `Itf` for `member` through the getter `kind` picks and stores the
// answer in *out: true. False, with nothing asked, when the code has no such interface or the
// member is not listed as that kind: the caller asks by name.
template <class Itf, size_t N, class Getter, class T>
bool AskOwn(IKVTEntity* code, const IID& iid, const CodeGetter<Itf> (&members)[N], const char* member,
            Getter CodeGetter<Itf>::*kind, T* out) {
    const CodeGetter<Itf>* m = GetterNamed(members, member);
    // For example, "rate" asked for as text finds its row, but the text slot is null, so the
    // answer is false and the caller's by-name route converts the value instead.
    if (!m || !(m->*kind)) return false;
    Itf* own = nullptr;
    if (!code || FAILED(code->QueryInterface(iid, reinterpret_cast<void**>(&own))) || !own) return false;
    _com_ptr_t<Itf> held(own, false);
    // From here on a failure is raised, not turned into false: the code has the interface and has
    // answered, so asking again by name would hide its error. The held pointer releases the
    // interface on either way out.
    Check((own->*(m->*kind))(out));
    return true;
}

// The interface id is known only at run time, while the getters of the two interfaces have
// different types. The caller therefore passes the same slot for both, and the id selects which
// one is used; another id gives false.
template <class DedGetter, class EarnGetter, class T>
bool AskCodeMember(IKVTEntity* code, const IID& iid, const char* member, DedGetter CodeGetter<D>::*dedKind,
                   EarnGetter CodeGetter<E>::*earnKind, T* out) {
    if (iid == IID_IKVTCDed) return AskOwn(code, iid, kDedMembers, member, dedKind, out);
    if (iid == IID_IKVTCEarn) return AskOwn(code, iid, kEarnMembers, member, earnKind, out);
    return false;
}

}  // namespace

// The result points into a static table, so it stays valid and must not be freed. The caller has
// to check which of the three getters is set before calling one.
const CodeGetter<IKVTCDed>* DeductionCodeGetter(const char* member) {
    return GetterNamed(kDedMembers, member);
}

const CodeGetter<IKVTCEarn>* EarningCodeGetter(const char* member) {
    return GetterNamed(kEarnMembers, member);
}

// The comparison is exact, including case. When no name matches, *list is left as it was, so it
// may be read only after true.
bool CompanyListNamed(const char* name, CompanyList* list) {
    static constexpr CompanyList kLists[] = {
        CompanyList::TaxCodes,       CompanyList::PayFrequencies, CompanyList::Calendars,
        CompanyList::DeductionCodes, CompanyList::EarningCodes,   CompanyList::Services,
        CompanyList::FrequencyCodes, CompanyList::CodeGroups,     CompanyList::WorkersCompClasses,
        CompanyList::CheckAttributes,
    };
    for (CompanyList l : kLists) {
        if (std::strcmp(ListName(l), name) == 0) {
            *list = l;
            return true;
        }
    }
    return false;
}

HRESULT CompanyListItem(IUnknown* company, CompanyList list, BSTR key, const DATE* date, IKVTEntity** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        const LONG member = static_cast<LONG>(list);
        HRESULT hr = date ? own->get_ListItemByKeyDate(member, key, *date, item) : own->get_ListItemByKey(member, key, item);
        // Only this one code leads on to the by-name route. Any other result, success or failure,
        // is the final answer, so a key the company does not find is not searched for a second
        // time.
        if (hr != DISP_E_MEMBERNOTFOUND) return hr;
    }
    CollectionPtr items = AsCollection(LateCall(company, ListName(list)));
    // S_FALSE passes SUCCEEDED, so callers must test for it, or for a null item, before using the
    // result.
    if (!items) return S_FALSE;
    return date ? items->get_ItemByKeyDate(key, *date, item) : items->get_ItemByKey(key, item);
}

EntityPtr CompanyServiceOn(IUnknown* company, const char* code, DATE date) {
    IKVTEntity* item = nullptr;
    const HRESULT hr = CompanyListItem(company, CompanyList::Services, _bstr_t(code), &date, &item);
    // The item is adopted before the result is examined, so a reference handed out is released
    // even if one of the next lines raises.
    EntityPtr held(item, false);
    // This must come before the general check: S_FALSE is a success code, and a company without a
    // list would otherwise look the same as one without the service.
    if (hr == S_FALSE) _com_issue_error(E_POINTER);
    if (hr == E_INVALIDARG) return EntityPtr();
    Check(hr);
    return held;
}

HRESULT CompanyInsurancePlan(IKVTEntity* company, BSTR icode, DATE date, IKVTEntity** plan) {
    if (!plan) return E_POINTER;
    *plan = nullptr;
    // Unlike CompanyListItem, the interface's answer is final here whatever the code, and a
    // missing list is reported below as E_FAIL, not S_FALSE.
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) return own->get_InsurancePlanByKeyDate(icode, date, plan);
    CollectionPtr plans = AsCollection(LateCall(company, "InsurancePlans"));
    if (!plans) return E_FAIL;
    return plans->get_ItemByKeyDate(icode, date, plan);
}

DATE CompanyCheckDate(IUnknown* company) {
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        DATE d = 0;
        Check(own->get_CheckDate(&d));
        return d;
    }
    _variant_t v = LateCall(company, "CheckDate");
    // An empty or null answer becomes 0, which as a DATE is 30 December 1899; callers have to
    // treat it as no date. Other types are converted, and a value that cannot be converted raises.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    v.ChangeType(VT_DATE);
    return v.date;
}

EntityPtr CompanyCurrentCalendar(IUnknown* company) {
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        IKVTEntity* entry = nullptr;
        const HRESULT hr = own->get_CurrentCalendar(&entry);
        EntityPtr held(entry, false);
        Check(hr);
        return held;
    }
    return AsEntity(LateCall(company, "CurrentCalendar"));
}

// The array must hold eight elements, with a date in the first, whose date field is read without a
// type check. Elements 1 to 7 are passed as borrowed strings, and one that is not a BSTR goes in
// as null.
bool CompanyTransferAccount(IKVTEntity* setup, const char* kind, const _variant_t* asked, CString* account) {
    _com_ptr_t<IKVTCompany> own = OwnCompany(setup);
    if (!own) return false;
    auto text = [&](int i) { return asked[i].vt == VT_BSTR ? asked[i].bstrVal : nullptr; };
    BSTR found = nullptr;
    Check(own->FindTransferAccount(_bstr_t(kind), asked[0].date, text(1), text(2), text(3), text(4), text(5), text(6),
                                   text(7), &found));
    *account = AsText(_variant_t(_bstr_t(found, false)));
    // True means the search was made, not that an account was found; the caller tells the two
    // apart by whether *account is empty.
    return true;
}

HRESULT CompanyCalendarEntry(IUnknown* company, BSTR calendarId, IKVTEntity** entry) {
    if (!entry) return E_POINTER;
    *entry = nullptr;
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        const HRESULT hr = own->get_ListItemByKey(static_cast<LONG>(CompanyList::Calendars), calendarId, entry);
        if (hr != DISP_E_MEMBERNOTFOUND) return hr;
    }
    CollectionPtr calendars = AsCollection(LateCall(company, ListName(CompanyList::Calendars)));
    if (!calendars) return S_FALSE;
    // The entry's identity, else its key.
    if (SUCCEEDED(calendars->get_ItemByIdentity(_variant_t(calendarId), entry)) && *entry) return S_OK;
    // An entry left by an unsuccessful identity look-up is released and cleared first, so the key
    // look-up does not overwrite a reference still held.
    if (*entry) {
        (*entry)->Release();
        *entry = nullptr;
    }
    return calendars->get_ItemByKey(calendarId, entry);
}

CollectionPtr CalendarBatches(IUnknown* calendar) {
    return OwnMembers<IKVTCCalendar>(calendar, IID_IKVTCCalendar).Collection(&IKVTCCalendar::get_Details, "Details");
}

EntityPtr CompanyEmpStatusCode(IKVTEntity* company, const CString& code) {
    const _bstr_t key(code.GetString());
    IKVTEntity* item = nullptr;
    // Starting from a failure covers the case where neither route is available. Any failing result
    // then ends as null below, so the caller cannot tell a missing code from a failed look-up.
    HRESULT hr = E_FAIL;
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        hr = own->get_EmpStatusCodeByKey(key, &item);
    } else if (CollectionPtr codes = AsCollection(LateCall(company, "EmpStatusCodes"))) {
        hr = codes->get_ItemByKey(key, &item);
    }
    EntityPtr held(item, false);
    return SUCCEEDED(hr) ? held : EntityPtr();
}

CString CodeMemberText(IKVTEntity* code, const IID& iid, const char* member) {
    BSTR text = nullptr;
    if (!AskCodeMember(code, iid, member, &CodeGetter<D>::text, &CodeGetter<E>::text, &text))
        return AsText(LateCall(code, member));
    // Adopts the string the getter allocated, so it is freed on return, after the result has been
    // built from it.
    const _bstr_t held(text, false);
    return TextOfBstr(text);
}

double CodeMemberDouble(IKVTEntity* code, const IID& iid, const char* member) {
    double v = 0;
    if (!AskCodeMember(code, iid, member, &CodeGetter<D>::number, &CodeGetter<E>::number, &v))
        return AsDouble(LateCall(code, member));
    return v;
}

// Flags are read as LONG, matching the getters' out parameter, and returned unchanged instead of
// being reduced to 0 or 1.
LONG CodeMemberLong(IKVTEntity* code, const IID& iid, const char* member) {
    LONG v = 0;
    if (!AskCodeMember(code, iid, member, &CodeGetter<D>::flag, &CodeGetter<E>::flag, &v))
        return AsLong(LateCall(code, member));
    return v;
}

}  // namespace vosk::paysetup
