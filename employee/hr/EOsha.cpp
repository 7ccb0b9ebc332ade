#include "employee/hr/EOsha.h"

#include "platform/atl/objectrow.h"

CEOsha::CEOsha() {
    TableName = "EOsha";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "injuryType + ' ' + caseNumber";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by injuryDate";
}

VOSK_OBJECT_ROW(CLSID_EOsha, CEOsha);
