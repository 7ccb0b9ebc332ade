#include "employee/hr/EWarning.h"

CEWarning::CEWarning() {
    TableName = "EWarning";
    KeyFieldName = "warningCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "warningDesc";
    GuidColumnName = "GUIDFIELD";
    KeyStartDateName = "warningDate";
    KeyEndDateName = "followUpDate";
    DefaultOrderBy = "order by warningDate, warningCode";
}
