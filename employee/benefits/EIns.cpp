#include "employee/benefits/EIns.h"

CEIns::CEIns() {
    TableName = "EIns";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
