#include "employee/master/EPendingEmployeeVeteranStatus.h"

CEPendingEmployeeVeteranStatus::CEPendingEmployeeVeteranStatus() {
    // No key: the status is identified by its GUID column, as the employee's own is.
    TableName = "EPendingEmployeeVeteranStatus";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
