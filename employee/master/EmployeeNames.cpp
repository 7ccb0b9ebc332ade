// The employee record's name forms, on the record's own columns (the rules on plain values are
// EmployeeNameForms.cpp).
#include "employee/master/Employee.h"
#include "employee/master/EmployeeRules.h"
#include "platform/com/bstr.h"

// ================================================================================== CEmployee

vosk::employee::NameParts CEmployee::Names() {
    vosk::employee::NameParts n;
    LONG business = 0;
    HRESULT hr = get_IsBusiness(&business);
    if (FAILED(hr)) _com_issue_error(hr);
    n.isBusiness = business != 0;
    n.lastName = Text(&CEmployee::get_lastname);
    n.firstName = Text(&CEmployee::get_firstname);
    n.middleName = Text(&CEmployee::get_middleName);
    n.businessName = Text(&CEmployee::get_businessName);
    return n;
}

namespace {

// Hands one name form to the caller; a column that cannot be read answers its failure.
template <class F>
HRESULT NameForm(BSTR* pVal, F form) {
    if (!pVal) return E_POINTER;
    try {
        *pVal = vosk::AllocBstrFromAnsi(form().GetString());
        return S_OK;
    } catch (const _com_error& err) {
        return err.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT CEmployee::get_FullName(BSTR* pVal) {
    return NameForm(pVal, [&] { return vosk::employee::FullName(Names()); });
}

HRESULT CEmployee::get_FullNameLastFirst(BSTR* pVal) {
    return NameForm(pVal, [&] { return vosk::employee::FullNameLastFirst(Names()); });
}

HRESULT CEmployee::get_BusinessOrLastName(BSTR* pVal) {
    return NameForm(pVal, [&] { return vosk::employee::BusinessOrLastName(Names()); });
}

HRESULT CEmployee::ImplDescFieldValue(BSTR* pVal) {
    return NameForm(pVal, [&] { return vosk::employee::Description(Names()); });
}
