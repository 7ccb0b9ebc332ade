#include "employee/accruals/EToDate.h"

CEToDate::CEToDate() {
    KeyFieldName = "det";
    Key2FieldName = "detCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
}
