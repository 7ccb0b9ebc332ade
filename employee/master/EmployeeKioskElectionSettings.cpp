#include "employee/master/EmployeeKioskElectionSettings.h"

#include "platform/atl/objectrow.h"

CEmployeeKioskElectionSettings::CEmployeeKioskElectionSettings() {
    TableName = "EmployeeKioskElectionSettings";
    KeyFieldName = "id";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "id";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by co, id";
}

VOSK_OBJECT_ROW(CLSID_EmployeeKioskElectionSettings, CEmployeeKioskElectionSettings);
