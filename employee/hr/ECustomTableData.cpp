#include "employee/hr/ECustomTableData.h"

CECustomTableData::CECustomTableData() {
    TableName = "ECustomTableData";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "ROWID";
}
