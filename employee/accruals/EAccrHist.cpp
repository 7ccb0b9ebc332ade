#include "employee/accruals/EAccrHist.h"

CEAccrHist::CEAccrHist() {
    TableName = "EAccrHist";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
