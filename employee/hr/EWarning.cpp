#include "employee/hr/EWarning.h"

#include "platform/atl/objectrow.h"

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

VOSK_OBJECT_ROW(CLSID_EWarning, CEWarning);
