#include "employee/benefits/EmployeeACAAffordability.h"

#include "platform/atl/objectrow.h"

CEmployeeACAAffordability::CEmployeeACAAffordability() {
    TableName = "EmployeeACAAffordability";
    KeyFieldName = "Year";
    Key2FieldName = "Month";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by co, id, year DESC, month DESC";
}

VOSK_OBJECT_ROW(CLSID_EmployeeACAAffordability, CEmployeeACAAffordability);
