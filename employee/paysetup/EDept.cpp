#include "employee/paysetup/EDept.h"

#include "platform/atl/objectrow.h"

CEDept::CEDept() {
    TableName = "EDept";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, percentage)";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by startDate, percentage";
}

HRESULT CEDept::get_allocatedTo(BSTR* pVal) { return payrules::DeptAllocatedTo(*this, links_, pVal); }

HRESULT CEDept::ImplDescFieldValue(BSTR* pVal) { return payrules::DeptDescFieldValue(*this, pVal); }

HRESULT CEDept::ImplCanSaveChanges(int* pVal) { return payrules::DeptCanSaveChanges(*this, pVal); }

HRESULT CEDept::ImplApplyDefaults() { return payrules::DeptApplyDefaults(*this, links_); }

VOSK_OBJECT_ROW(CLSID_EDept, CEDept);
