#include "employee/master/LEmployeePayrollGroup.h"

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
