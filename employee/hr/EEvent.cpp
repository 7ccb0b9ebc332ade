#include "employee/hr/EEvent.h"

CEEvent::CEEvent() {
    TableName = "EEvent";
    KeyFieldName = "eventCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "description";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by date";
}
