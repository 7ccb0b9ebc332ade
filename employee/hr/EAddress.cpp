#include "employee/hr/EAddress.h"

#include "employee/runtime/ChildRecords.h"

CEAddress::CEAddress() {
    TableName = "EAddress";
    KeyFieldName = "addressType";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "addressType";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by addressType,startDate";
}

HRESULT CEAddress::ImplDelete() {
    CString filter = "relatedEntity = " + vosk::employee::IdentityLiteral(*this);
    vosk::employee::DeleteChildRecords(*this, "VoskEmployee.EmployeeFutureChanges", filter,
                                       vosk::employee::ChildDeleteOrder::FirstToLast,
                                       vosk::employee::ChildDeleteFailure::Skip);
    return CKVTEntityBase::ImplDelete();
}
