#include "employee/master/EPendingEmployeeDirDep.h"

CEPendingEmployeeDirDep::CEPendingEmployeeDirDep() {
    TableName = "EPendingEmployeeDirDep";
    KeyFieldName = "account";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by sequence, startDate";
}
