#include "employee/master/EPendingEmployeeInsurance.h"

CEPendingEmployeeInsurance::CEPendingEmployeeInsurance() {
    TableName = "EPendingEmployeeInsurance";
    KeyFieldName = "icode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "icode";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by icode";
}
