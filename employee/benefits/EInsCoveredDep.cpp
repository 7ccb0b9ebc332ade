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

VOSK_OBJECT_ROW(CLSID_EInsCoveredDep, CEInsCoveredDep);
