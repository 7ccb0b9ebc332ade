#include "employee/paysetup/EInfoEmpTypeHistory.h"

CEInfoEmpTypeHistory::CEInfoEmpTypeHistory() {
    TableName = "EInfoEmpTypeHistory";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
