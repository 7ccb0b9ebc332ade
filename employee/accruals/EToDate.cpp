#include "employee/accruals/EToDate.h"

CEToDate::CEToDate() {
    TableName = "EToDate";
    KeyFieldName = "det";
    Key2FieldName = "detCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
