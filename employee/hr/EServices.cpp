#include "employee/hr/EServices.h"

#include "platform/atl/objectrow.h"

CEServices::CEServices() {
    TableName = "EServices";
    KeyFieldName = "service";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "status";
    GuidColumnName = "SERVICEID";
}

VOSK_OBJECT_ROW(CLSID_EServices, CEServices);
