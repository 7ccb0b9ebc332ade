#include "employee/benefits/ECobraInsCoveredDep.h"

#include "employee/benefits/CobraRecords.h"
#include "platform/atl/objectrow.h"

using namespace vosk::paysetup;

CECobraInsCoveredDep::CECobraInsCoveredDep() {
    TableName = "ECobraInsCoveredDep";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "COBRAELECTIONID";
    DefaultOrderBy = "order by dependentID, startDate";
}

IKVTEntity* CECobraInsCoveredDep::GetEmployee() {
    return LinkedEmployee(m_employee, *this, [this] { return ReadText(*this, "co"); },
                          [this] { return ReadText(*this, "ID"); });
}

HRESULT CECobraInsCoveredDep::get_EDep(IKVTEDep** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    HRESULT hr = Guard([&] {
        CollectionPtr dependents = AsCollection(LateCall(GetEmployee(), "Dependents"));
        if (!dependents) return E_FAIL;
        IKVTEntity* raw = nullptr;
        Check(dependents->get_ItemByKey(_bstr_t(ReadText(*this, "dependentID").GetString()), &raw));
        EntityPtr item(raw, false);
        if (!item) return E_FAIL;
        IKVTEDep* dep = nullptr;
        if (FAILED(item->QueryInterface(IID_IKVTEDep, reinterpret_cast<void**>(&dep))) || !dep) return E_FAIL;
        *pVal = dep;
        return S_OK;
    });
    return FAILED(hr) ? E_FAIL : hr;
}

HRESULT CECobraInsCoveredDep::ImplApplyDefaults() {
    return Guard([&] {
        WriteText(*this, "cobraStatus", "Eligible");
        WriteDate(*this, "endDate", kOpenEndDate);
        return S_OK;
    });
}

HRESULT CECobraInsCoveredDep::ImplCanSaveChanges(int* pVal) { return vosk::employee::cobra::AlwaysSaves(*this, pVal); }

VOSK_OBJECT_ROW(CLSID_ECobraInsCoveredDep, CECobraInsCoveredDep);
