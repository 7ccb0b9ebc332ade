#include "employee/paysetup/EPWFringeModification.h"

#include "platform/atl/objectrow.h"

CEPWFringeModification::CEPWFringeModification() {
    TableName = "EPWFringeModification";
    KeyFieldName = "FringeID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "FringeID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "ORDER BY FringeID, StartDate, EndDate";
}

_com_ptr_t<IKVTEntity> CEPWFringeModification::GetCompany() {
    return payrecords::LinkCompany(company_, GetOuterEntity());
}

_com_ptr_t<IKVTEntity> CEPWFringeModification::GetEmployee() {
    return payrecords::LinkEmployee(employee_, GetOuterEntity());
}

// The fields are written through the record's own interface, in order; a
// failure ends the defaults there, the fields already written keeping their
// values, and is answered.
HRESULT CEPWFringeModification::ImplApplyDefaults() {
    auto* self = static_cast<IKVTEPWFringeModification*>(this);
    HRESULT hr;
    if (FAILED(hr = self->put_FringeID(1))) return hr;
    if (FAILED(hr = self->put_amount(0))) return hr;
    if (FAILED(hr = self->put_ForceToCash(0))) return hr;
    if (FAILED(hr = self->put_ForceToFund(0))) return hr;
    DATE start = 0;
    try {
        _com_ptr_t<IKVTEntity> company = GetCompany();
        _variant_t option;
        hr = payrecords::GetProperty(company, u"PrevailingWageOption", {}, &option);
        if (FAILED(hr)) _com_issue_error(hr);
        if (option.vt != VT_BSTR) option.ChangeType(VT_BSTR);
        start = payrecords::RateOptionsStartDate(GetEmployee(), company, option.bstrVal);
    } catch (const _com_error& e) {
        return Error(e.Error(), "Unable to find the start date of the prevailing-wage modification.",
                     static_cast<const char*>(e.Description()));
    }
    if (FAILED(hr = self->put_startDate(start))) return hr;
    return self->put_endDate(payrecords::kOpenEndDate);
}

VOSK_OBJECT_ROW(CLSID_EPWFringeModification, CEPWFringeModification);
