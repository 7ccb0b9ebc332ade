#include "employee/master/EmployeeKioskElectionSettings.h"

CEmployeeKioskElectionSettings::CEmployeeKioskElectionSettings() {
    TableName = "EmployeeKioskElectionSettings";
    KeyFieldName = "id";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "id";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by co, id";
}
