#include "employee/master/EmployeeKioskMessages.h"

CEmployeeKioskMessages::CEmployeeKioskMessages() {
    TableName = "EmployeeKioskMessages";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "messageType";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "CALENDARID,ENTITYGUID";
    DefaultOrderBy = "order by co, id, messageSendDate";
}
