#include "employee/paysetup/EWorkComp.h"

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
