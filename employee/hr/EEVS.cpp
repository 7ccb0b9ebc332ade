#include "employee/hr/EEVS.h"

#include "platform/atl/objectrow.h"

CEEVS::CEEVS() {
    TableName = "EEVS";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}

VOSK_OBJECT_ROW(CLSID_EEVS, CEEVS);
