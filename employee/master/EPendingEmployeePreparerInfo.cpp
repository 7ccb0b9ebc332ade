#include "employee/master/EPendingEmployeePreparerInfo.h"

CEPendingEmployeePreparerInfo::CEPendingEmployeePreparerInfo() {
    TableName = "EPendingEmployeePreparerInfo";
    KeyFieldName = "EmployeeUsedPreparer";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "EmployeeUsedPreparer";
    GuidColumnName = "GUIDFIELD";
}
