#include "employee/benefits/EmployeeACACoverage.h"

CEmployeeACACoverage::CEmployeeACACoverage() {
    TableName = "EmployeeACACoverage";
    KeyFieldName = "Year";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "Year";
    GuidColumnName = "COVERAGEGUID";
    DefaultOrderBy = "order by co, id, year DESC, isCorrection";
}
