#include "employee/hr/EPrevEmpl.h"

CEPrevEmpl::CEPrevEmpl() {
    TableName = "EPrevEmpl";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "employer";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by startDate";
}
