#include "employee/hr/ECustomTableData.h"

#include "platform/atl/objectrow.h"

CECustomTableData::CECustomTableData() {
    TableName = "ECustomTableData";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "ROWID";
}

VOSK_OBJECT_ROW(CLSID_ECustomTableData, CECustomTableData);
