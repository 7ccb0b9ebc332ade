#include "employee/paysetup/EPWFringeModification.h"

CEPWFringeModification::CEPWFringeModification() {
    TableName = "EPWFringeModification";
    KeyFieldName = "FringeID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "FringeID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "ORDER BY FringeID, StartDate, EndDate";
}
