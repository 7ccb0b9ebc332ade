#include "employee/master/LEmployeePayrollGroup.h"

#include "platform/atl/objectrow.h"

CLEmployeePayrollGroup::CLEmployeePayrollGroup() {
    TableName = "LEmployeePayrollGroup";
    ParentFieldName1 = "CO";
    GuidColumnName = "GUIDFIELD";
    Identity1ProgId = "VoskEmployee.Employee";
    Identity2ProgId = "VoskCompany.CPayrollGroup";
}

CLEmployeePayrollGroup::~CLEmployeePayrollGroup() {
    KillChildCollections();
}

VOSK_OBJECT_ROW(CLSID_LEmployeePayrollGroup, CLEmployeePayrollGroup);
