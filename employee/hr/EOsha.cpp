#include "employee/hr/EOsha.h"

CEOsha::CEOsha() {
    TableName = "EOsha";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "injuryType + ' ' + caseNumber";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by injuryDate";
}
