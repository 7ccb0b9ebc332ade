#include "employee/master/EPendingEmployeeEmerg.h"

CEPendingEmployeeEmerg::CEPendingEmployeeEmerg() {
    // No key: a contact is identified by its GUID column, as the employee's own is.
    TableName = "EPendingEmployeeEmerg";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
