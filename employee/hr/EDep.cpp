#include "employee/hr/EDep.h"

CEDep::CEDep() {
    TableName = "EDep";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "lastName + ', ' + firstName + ' ' + isnull(middlename,'')";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by lastName, firstname, middlename";
}
