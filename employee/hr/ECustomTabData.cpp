#include "employee/hr/ECustomTabData.h"

CECustomTabData::CECustomTabData() {
    TableName = "ECustomTabData";
    KeyFieldName = "fieldId";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "fieldValue";
    GuidColumnName = "GUIDFIELD";
}
