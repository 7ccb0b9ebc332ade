#include "employee/paysetup/E401k.h"

CE401k::CE401k() {
    TableName = "E401k";
    KeyFieldName = "fcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by fcode";
}
