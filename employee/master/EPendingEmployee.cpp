#include "employee/master/EPendingEmployee.h"

CEPendingEmployee::CEPendingEmployee() {
    // Keyed by its identifier, which comes from the employee identifier sequence, so a pending
    // employee is found under its company as an employee is; described by that key.
    TableName = "EPendingEmployee";
    KeyFieldName = "id";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
