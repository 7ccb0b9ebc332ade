#include "employee/hr/EEvent.h"

#include "platform/atl/objectrow.h"

CEEvent::CEEvent() {
    TableName = "EEvent";
    KeyFieldName = "eventCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "description";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by date";
}

VOSK_OBJECT_ROW(CLSID_EEvent, CEEvent);
