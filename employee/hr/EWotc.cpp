#include "employee/hr/EWotc.h"

CEWotc::CEWotc() {
    TableName = "EWotc";
    KeyFieldName = "EmployeeID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by co,id";
}
