#include "employee/master/Employee.h"

#include "employee/runtime/ChildRecords.h"

CEmployee::CEmployee() {
    TableName = "EInfo";
    KeyFieldName = "id";
    ParentFieldName1 = "CO";
    DescFieldName =
        " (CASE WHEN EInfo.IsBusiness = 1 THEN EInfo.lastname ELSE (CASE WHEN isnull(BusinessName, '') <> '' "
        "THEN BusinessName ELSE EInfo.lastname + ', ' + EInfo.firstname + ' ' + isnull(EInfo.middlename, '') "
        "END) END) ";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by id";
}

HRESULT CEmployee::ImplDelete() {
    // A link that cannot be removed keeps the employee: no link may point at a deleted employee.
    CString filter = "identity1 = " + vosk::employee::IdentityLiteral(*this);
    HRESULT hr = vosk::employee::DeleteChildRecords(*this, "VoskEmployee.LEmployeePayrollGroup", filter,
                                                    vosk::employee::ChildDeleteOrder::LastToFirst,
                                                    vosk::employee::ChildDeleteFailure::Stop);
    if (FAILED(hr)) return hr;
    return CKVTEntityBase::ImplDelete();
}
