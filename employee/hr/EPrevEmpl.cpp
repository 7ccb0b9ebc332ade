#include "employee/hr/EPrevEmpl.h"

#include "platform/atl/objectrow.h"

CEPrevEmpl::CEPrevEmpl() {
    TableName = "EPrevEmpl";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "employer";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by startDate";
}

VOSK_OBJECT_ROW(CLSID_EPrevEmpl, CEPrevEmpl);
