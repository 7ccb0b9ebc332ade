#include "employee/hr/EmployeePositionHistory.h"

#include "employee/runtime/ChildRecords.h"

CEmployeePositionHistory::CEmployeePositionHistory() {
    TableName = "EmployeePositionHistory";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(VARCHAR(101), effectiveDate, 1)";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by effectiveDate";
}

HRESULT CEmployeePositionHistory::ImplDelete() {
    CString filter = "relatedEntity = " + vosk::employee::IdentityLiteral(*this);
    vosk::employee::DeleteChildRecords(*this, "VoskEmployee.EmployeeFutureChanges", filter,
                                       vosk::employee::ChildDeleteOrder::FirstToLast,
                                       vosk::employee::ChildDeleteFailure::Skip);
    return CKVTEntityBase::ImplDelete();
}
