#include "employee/hr/EmployeeNotes.h"

CEmployeeNotes::CEmployeeNotes() {
    TableName = "EmployeeNotes";
    KeyFieldName = "noteCode";
    Key2FieldName = "category";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "noteCode + ' ' + category";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "ORDER BY effectiveDate, category, noteCode";
}
