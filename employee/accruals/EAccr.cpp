#include "employee/accruals/EAccr.h"

CEAccr::CEAccr() {
    TableName = "EAccr";
    KeyFieldName = "bcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by bcode, startDate";
}
