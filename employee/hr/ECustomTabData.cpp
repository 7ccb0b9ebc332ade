#include "employee/hr/ECustomTabData.h"

#include "platform/atl/objectrow.h"

CECustomTabData::CECustomTabData() {
    TableName = "ECustomTabData";
    KeyFieldName = "fieldId";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "fieldValue";
    GuidColumnName = "GUIDFIELD";
}

VOSK_OBJECT_ROW(CLSID_ECustomTabData, CECustomTabData);
