#include "employee/paycheck/EPaycheckDetail.h"

CEPaycheckDetail::CEPaycheckDetail() {
    TableName = "EPayHistDetail";
    KeyFieldName = "subTrans";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
    DefaultOrderBy = "ORDER BY subTrans";
}
