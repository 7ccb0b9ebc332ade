#include "employee/hr/EmployeeFutureChanges.h"

CEmployeeFutureChanges::CEmployeeFutureChanges() {
    TableName = "EmployeeFutureChanges";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "fieldName + ' - ' + fieldValue";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by requestDate,fieldName";
}
