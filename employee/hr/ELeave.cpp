#include "employee/hr/ELeave.h"

#include "platform/atl/objectrow.h"

CELeave::CELeave() {
    TableName = "ELeave";
    KeyFieldName = "loaCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "loaCode";
    GuidColumnName = "GUIDFIELD";
    KeyStartDateName = "leaveDate";
    KeyEndDateName = "returnDate";
    DefaultOrderBy = "order by loaCode, leaveDate";
}

VOSK_OBJECT_ROW(CLSID_ELeave, CELeave);
