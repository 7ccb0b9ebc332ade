#include "employee/hr/EEdu.h"

#include "platform/atl/objectrow.h"

CEEdu::CEEdu() {
    TableName = "EEdu";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "school";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by school";
}

VOSK_OBJECT_ROW(CLSID_EEdu, CEEdu);
