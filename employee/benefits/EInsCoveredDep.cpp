#include "employee/benefits/EInsCoveredDep.h"

#include "employee/benefits/InsurancePeople.h"
#include "platform/atl/objectrow.h"

CEInsCoveredDep::CEInsCoveredDep() {
    TableName = "EInsCoveredDep";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "EINSID";
    ParentFieldName2 = "CO";
    ParentFieldName3 = "ID";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "EINSID";
    DefaultOrderBy = "order by dependentID, startDate";
}

HRESULT CEInsCoveredDep::get_EDep(IKVTEDep** ppEDep) {
    if (!ppEDep) return E_POINTER;
    *ppEDep = nullptr;
    return vosk::employee::insurance::PersonOf(*this, &IKVTEmployee::get_Dependents, ppEDep,
                                               [this] { return GetEmployee(); });
}

HRESULT CEInsCoveredDep::ImplApplyDefaults() { return vosk::employee::insurance::DatesOfEnrolment(*this); }

HRESULT CEInsCoveredDep::ImplSaveChanges() {
    HRESULT hr = CKVTEntityBase::ImplSaveChanges();
    if (hr != S_OK) return hr;
    IKVTEDep* person = nullptr;
    if (SUCCEEDED(get_EDep(&person)) && person) {
        person->Release();
        return hr;
    }
    using namespace vosk::paysetup;
    CString plan;
    Guard([&]() -> HRESULT {
        IKVTEntity* parent = nullptr;
        Check(ImplGetParent(&parent));
        EntityPtr owner(parent, false);
        _com_ptr_t<IKVTEIns> enrolment;
        if (owner && SUCCEEDED(owner->QueryInterface(IID_IKVTEIns, reinterpret_cast<void**>(&enrolment))) && enrolment) {
            BSTR code = nullptr;
            Check(enrolment->get_icode(&code));
            plan = vosk::BstrToAnsi(code).c_str();
            SysFreeString(code);
        }
        return S_OK;
    });
    LastError = "Warning: Employee " + ReadText(*this, "ID") + ": insurance plan " + plan + " covers " +
                ReadText(*this, "dependentID") + ", who is not a dependent of the employee; left out of the coverage.";
    LastErrorExtended.Empty();
    return hr;
}

VOSK_OBJECT_ROW(CLSID_EInsCoveredDep, CEInsCoveredDep);
