#include "employee/hr/EAddress.h"

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

namespace {

// The fields of an address that are no fields of the employee, or not the employee's to take.
const vosk::hr::FutureChangeRules kRules{
    "startDate",
    {"guidfield", "lastchange", "lastchangeuser", "co", "id", "startdate", "enddate", "printoncheck", "addresstype",
     "phonenumber"},
    {},
    false,
    false,
};

}  // namespace

CEAddress::CEAddress() {
    TableName = "EAddress";
    KeyFieldName = "addressType";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "addressType";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by addressType,startDate";
}

HRESULT CEAddress::get_FutureChanges(IKVTCollection** pVal) {
    return vosk::hr::LoadFutureChanges(*this, pVal);
}

HRESULT CEAddress::RecordFutureChanges() {
    return vosk::paysetup::Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        EntityPtr person(employee);
        const CString user = vosk::hr::SystemUserText(GetSystem());
        vosk::hr::FutureChangeFailure failure;
        HRESULT hr = vosk::hr::RecordFutureChanges(*this, person, user, kRules, &failure);
        if (FAILED(hr)) return Error(hr, failure.text.GetString(), failure.extended.GetString());
        return hr;
    });
}

HRESULT CEAddress::ImplApplyDefaults() {
    return vosk::paysetup::Guard([&]() -> HRESULT {
        EntityPtr company = GetCompany();
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        const DATE start = vosk::hr::NewRecordStartDate(company, EntityPtr(employee));
        vosk::paysetup::WriteDate(*this, "startDate", start);
        vosk::paysetup::WriteDate(*this, "endDate", vosk::paysetup::kOpenEndDate);
        return S_OK;
    });
}

HRESULT CEAddress::ImplCanSaveChanges(int* pVal) {
    HRESULT hr = vosk::employee::CanAlwaysSave(*this, pVal);
    if (FAILED(hr)) return hr;
    static const char* const kFileTexts[] = {"address1", "address2", "city", "state", "zip", "county",
                                             "country", "foreignAddress1", "foreignAddress2", "foreignCity",
                                             "foreignProvince", "foreignPostalCode", nullptr};
    return CSCHasNoControlCharacters(kFileTexts, pVal) ? S_OK : E_FAIL;
}

HRESULT CEAddress::ImplSaveChanges() {
    HRESULT hr = CKVTEntityBase::ImplSaveChanges();
    if (hr != S_OK) return E_FAIL;
    return vosk::paysetup::Guard([&]() -> HRESULT {
        IKVTCollection* raw = nullptr;
        vosk::paysetup::Check(get_FutureChanges(&raw));
        _com_ptr_t<IKVTCollection> rows(raw, false);
        LONG count = 0;
        vosk::paysetup::Check(rows->get_Count(&count));
        if (count > 0) vosk::paysetup::Check(RecordFutureChanges());
        return hr;
    });
}

HRESULT CEAddress::ImplDelete() {
    vosk::hr::FutureChangeFailure failure;
    HRESULT hr = vosk::hr::DeleteWithFutureChanges(*this, &failure);
    if (FAILED(hr) && !failure.text.IsEmpty()) return Error(hr, failure.text.GetString(), failure.extended.GetString());
    return hr;
}

VOSK_OBJECT_ROW(CLSID_EAddress, CEAddress);
