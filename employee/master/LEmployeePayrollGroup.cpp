#include "employee/master/LEmployeePayrollGroup.h"

CLEmployeePayrollGroup::CLEmployeePayrollGroup() {
    TableName = "LEmployeePayrollGroup";
    ParentFieldName1 = "CO";
    GuidColumnName = "GUIDFIELD";
}
