#include "employee/paysetup/ERate.h"

CERate::CERate() {
    TableName = "ERate";
    KeyFieldName = "rateCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by rateCode, startDate";
}
