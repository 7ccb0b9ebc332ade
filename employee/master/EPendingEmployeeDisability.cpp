#include "employee/master/EPendingEmployeeDisability.h"

CEPendingEmployeeDisability::CEPendingEmployeeDisability() {
    // No key: a disclosure is identified by its GUID column, as the employee's own is.
    TableName = "EPendingEmployeeDisability";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
