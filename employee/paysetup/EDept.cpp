#include "employee/paysetup/EDept.h"

CEDept::CEDept() {
    TableName = "EDept";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, percentage)";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by startDate, percentage";
}
