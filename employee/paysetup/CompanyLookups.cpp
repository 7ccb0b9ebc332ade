#include "employee/paysetup/CompanyLookups.h"

#include <cstring>

#include "outside/components/company/VoskCompany.h"

namespace vosk::paysetup {

namespace {

_com_ptr_t<IKVTCompany> OwnCompany(IUnknown* company) {
    IKVTCompany* own = nullptr;
    if (!company || FAILED(company->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&own))))
        own = nullptr;
    return _com_ptr_t<IKVTCompany>(own, false);
}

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

}  // namespace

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
        if (hr != DISP_E_MEMBERNOTFOUND) return hr;
    }
    CollectionPtr items = AsCollection(LateCall(company, ListName(list)));
    if (!items) return S_FALSE;
    return date ? items->get_ItemByKeyDate(key, *date, item) : items->get_ItemByKey(key, item);
}

EntityPtr CompanyServiceOn(IUnknown* company, const char* code, DATE date) {
    IKVTEntity* item = nullptr;
    const HRESULT hr = CompanyListItem(company, CompanyList::Services, _bstr_t(code), &date, &item);
    EntityPtr held(item, false);
    if (hr == S_FALSE) _com_issue_error(E_POINTER);
    if (hr == E_INVALIDARG) return EntityPtr();
    Check(hr);
    return held;
}

HRESULT CompanyInsurancePlan(IKVTEntity* company, BSTR icode, DATE date, IKVTEntity** plan) {
    if (!plan) return E_POINTER;
    *plan = nullptr;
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

bool CompanyTransferAccount(IKVTEntity* setup, const char* kind, const _variant_t* asked, CString* account) {
    _com_ptr_t<IKVTCompany> own = OwnCompany(setup);
    if (!own) return false;
    auto text = [&](int i) { return asked[i].vt == VT_BSTR ? asked[i].bstrVal : nullptr; };
    BSTR found = nullptr;
    Check(own->FindTransferAccount(_bstr_t(kind), asked[0].date, text(1), text(2), text(3), text(4), text(5), text(6),
                                   text(7), &found));
    *account = AsText(_variant_t(_bstr_t(found, false)));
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
    if (*entry) {
        (*entry)->Release();
        *entry = nullptr;
    }
    return calendars->get_ItemByKey(calendarId, entry);
}

CollectionPtr CalendarBatches(IUnknown* calendar) {
    IKVTCCalendar* own = nullptr;
    if (calendar && SUCCEEDED(calendar->QueryInterface(IID_IKVTCCalendar, reinterpret_cast<void**>(&own))) && own) {
        _com_ptr_t<IKVTCCalendar> held(own, false);
        IKVTCollection* batches = nullptr;
        Check(held->get_Details(&batches));
        return CollectionPtr(batches, false);
    }
    return AsCollection(LateCall(calendar, "Details"));
}

EntityPtr CompanyEmpStatusCode(IKVTEntity* company, const CString& code) {
    const _bstr_t key(code.GetString());
    IKVTEntity* item = nullptr;
    HRESULT hr = E_FAIL;
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        hr = own->get_EmpStatusCodeByKey(key, &item);
    } else if (CollectionPtr codes = AsCollection(LateCall(company, "EmpStatusCodes"))) {
        hr = codes->get_ItemByKey(key, &item);
    }
    EntityPtr held(item, false);
    return SUCCEEDED(hr) ? held : EntityPtr();
}

}  // namespace vosk::paysetup
