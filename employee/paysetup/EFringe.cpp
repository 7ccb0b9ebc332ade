#include "employee/paysetup/EFringe.h"

CEFringe::CEFringe() {
    TableName = "EFringe";
    KeyFieldName = "ecode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by ecode, startDate";
}
