#include "employee/paysetup/ELaborDist.h"

CELaborDist::CELaborDist() {
    TableName = "ELaborDist";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CALENDARID";
    ParentFieldName3 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
}
