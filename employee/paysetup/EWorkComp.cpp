#include "employee/paysetup/EWorkComp.h"

#include "platform/atl/objectrow.h"

// The rows hang under a paycheck: its identity, its payroll calendar entry and
// its company. The table is the same in every mode.
CEWorkComp::CEWorkComp() {
    TableName = "EWorkComp";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CALENDARID";
    ParentFieldName3 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
}

VOSK_OBJECT_ROW(CLSID_EWorkComp, CEWorkComp);
