#include "employee/hr/EVeteranStatus.h"

CEVeteranStatus::CEVeteranStatus() {
    TableName = "EVeteranStatus";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "VeteranCode";
    GuidColumnName = "GUIDFIELD";
}
