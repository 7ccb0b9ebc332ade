#include "employee/paysetup/EDed.h"

CEDed::CEDed() {
    TableName = "EDed";
    KeyFieldName = "dcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy =
        "order by priority,(select isnull(priority, 0) from CDed where CDed.dcode = EDed.dcode and CDed.co = "
        "EDed.co),dcode, startDate";
}
