#include "employee/hr/EDisability.h"

#include "platform/atl/objectrow.h"

CEDisability::CEDisability() {
    TableName = "EDisability";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "DisabilityCode";
    GuidColumnName = "GUIDFIELD";
}

VOSK_OBJECT_ROW(CLSID_EDisability, CEDisability);
