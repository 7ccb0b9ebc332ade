#include "employee/hr/EVeteranStatus.h"

#include "platform/atl/objectrow.h"

CEVeteranStatus::CEVeteranStatus() {
    TableName = "EVeteranStatus";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "VeteranCode";
    GuidColumnName = "GUIDFIELD";
}

VOSK_OBJECT_ROW(CLSID_EVeteranStatus, CEVeteranStatus);
