#include "employee/benefits/ECobraEvent.h"

CECobraEvent::CECobraEvent() {
    TableName = "ECobraEvent";
    KeyFieldName = "cobraEvent";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "cobraEvent";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by eventDate,cobraEvent";
}
