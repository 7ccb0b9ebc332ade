#include "employee/paysetup/EDirDep.h"

#include "platform/atl/objectrow.h"

CEDirDep::CEDirDep() {
    TableName = "EDirDep";
    KeyFieldName = "account";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by sequence, startDate";
}

HRESULT CEDirDep::get_IsTimeForEvent(DATE checkDate, DATE, DATE, LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::DirDepIsTimeForEvent(*this, links_, checkDate, pVal);
}

HRESULT CEDirDep::get_IsFlat(LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::DirDepIsFlat(*this, pVal);
}

HRESULT CEDirDep::get_IsPercentage(LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::DirDepIsPercentage(*this, pVal);
}

HRESULT CEDirDep::get_IsLeaveFlat(LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::DirDepIsLeaveFlat(*this, pVal);
}

HRESULT CEDirDep::get_SBank(IKVTEntity** pVal) { return payrules::DirDepSBank(*this, links_, pVal); }

HRESULT CEDirDep::ImplCanSaveChanges(int* pVal) { return payrules::DirDepCanSaveChanges(*this, pVal); }

HRESULT CEDirDep::ImplApplyDefaults() { return payrules::DirDepApplyDefaults(*this, links_); }

VOSK_OBJECT_ROW(CLSID_EDirDep, CEDirDep);
