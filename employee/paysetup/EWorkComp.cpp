#include "employee/paysetup/EWorkComp.h"

CEWorkComp::CEWorkComp() {
    TableName = "EWorkComp";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CALENDARID";
    ParentFieldName3 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
}
