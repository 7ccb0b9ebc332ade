#include "employee/benefits/EmployeeACAAffordability.h"

CEmployeeACAAffordability::CEmployeeACAAffordability() {
    TableName = "EmployeeACAAffordability";
    KeyFieldName = "Year";
    Key2FieldName = "Month";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by co, id, year DESC, month DESC";
}
