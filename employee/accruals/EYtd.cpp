#include "employee/accruals/EYtd.h"

CEYtd::CEYtd() {
    TableName = "EYtd";
    KeyFieldName = "det";
    Key2FieldName = "detcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "YTDID";
}
