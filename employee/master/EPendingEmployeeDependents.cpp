#include "employee/master/EPendingEmployeeDependents.h"

CEPendingEmployeeDependents::CEPendingEmployeeDependents() {
    TableName = "EPendingEmployeeDependents";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "dependentID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by dependentID";
}
