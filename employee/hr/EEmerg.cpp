#include "employee/hr/EEmerg.h"

#include "platform/atl/objectrow.h"

CEEmerg::CEEmerg() {
    TableName = "EEmerg";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "name";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by IsNull(IsPrimaryContact,0) DESC, name";
}

VOSK_OBJECT_ROW(CLSID_EEmerg, CEEmerg);
