#include "employee/benefits/EIns.h"

CEIns::CEIns() {
    TableName = "EIns";
    KeyFieldName = "icode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "EINSID";
    DefaultOrderBy = "order by priority, icode, startDate";
}
