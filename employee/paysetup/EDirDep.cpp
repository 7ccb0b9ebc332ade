#include "employee/paysetup/EDirDep.h"

CEDirDep::CEDirDep() {
    TableName = "EDirDep";
    KeyFieldName = "account";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by sequence, startDate";
}
