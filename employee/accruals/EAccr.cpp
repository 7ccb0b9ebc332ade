#include "employee/accruals/EAccr.h"

CEAccr::CEAccr() {
    TableName = "EAccr";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
