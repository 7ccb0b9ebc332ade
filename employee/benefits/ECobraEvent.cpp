#include "employee/benefits/ECobraEvent.h"

CECobraEvent::CECobraEvent() {
    TableName = "ECobraEvent";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
