#include "employee/paysetup/E401k.h"

#include "platform/atl/objectrow.h"

CE401k::CE401k() {
    TableName = "E401k";
    KeyFieldName = "fcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by fcode";
}

VOSK_OBJECT_ROW(CLSID_E401k, CE401k);
