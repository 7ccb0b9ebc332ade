#include "employee/benefits/EInsBeneficiary.h"

#include "employee/benefits/InsurancePeople.h"
#include "platform/atl/objectrow.h"

CEInsBeneficiary::CEInsBeneficiary() {
    TableName = "EInsBeneficiary";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "EINSID";
    ParentFieldName2 = "CO";
    ParentFieldName3 = "ID";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "EINSID";
    DefaultOrderBy = "order by dependentID, startDate";
}

HRESULT CEInsBeneficiary::get_EDep(IKVTEDep** ppEDep) {
    if (!ppEDep) return E_POINTER;
    *ppEDep = nullptr;
    return vosk::employee::insurance::PersonOf(*this, &IKVTEmployee::get_Beneficiaries, ppEDep,
                                               [this] { return GetEmployee(); });
}

HRESULT CEInsBeneficiary::ImplApplyDefaults() { return vosk::employee::insurance::DatesOfEnrolment(*this); }

VOSK_OBJECT_ROW(CLSID_EInsBeneficiary, CEInsBeneficiary);
