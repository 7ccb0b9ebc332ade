#include "employee/hr/ESkill.h"

#include "platform/atl/objectrow.h"

CESkill::CESkill() {
    TableName = "ESkill";
    KeyFieldName = "skillCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "skillDescription";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by skillCode, date";
}

VOSK_OBJECT_ROW(CLSID_ESkill, CESkill);
