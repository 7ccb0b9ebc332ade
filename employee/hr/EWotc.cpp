#include "employee/hr/EWotc.h"

#include "platform/atl/objectrow.h"

CEWotc::CEWotc() {
    TableName = "EWotc";
    KeyFieldName = "EmployeeID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by co,id";
}

VOSK_OBJECT_ROW(CLSID_EWotc, CEWotc);
