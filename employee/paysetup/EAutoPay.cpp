#include "employee/paysetup/EAutoPay.h"

CEAutoPay::CEAutoPay() {
    TableName = "EAutoPay";
    KeyFieldName = "detCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by det, detcode, startDate";
}
