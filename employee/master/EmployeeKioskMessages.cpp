#include "employee/master/EmployeeKioskMessages.h"

#include "platform/atl/objectrow.h"

CEmployeeKioskMessages::CEmployeeKioskMessages() {
    TableName = "EmployeeKioskMessages";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "messageType";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "CALENDARID,ENTITYGUID";
    DefaultOrderBy = "order by co, id, messageSendDate";
}

VOSK_OBJECT_ROW(CLSID_EmployeeKioskMessages, CEmployeeKioskMessages);
