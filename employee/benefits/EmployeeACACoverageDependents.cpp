#include "employee/benefits/EmployeeACACoverageDependents.h"

CEmployeeACACoverageDependents::CEmployeeACACoverageDependents() {
    TableName = "EmployeeACACoverageDependents";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "CoverageGuid";
    ParentFieldName2 = "CO";
    ParentFieldName3 = "ID";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "COVERAGEGUID";
    DefaultOrderBy = "order by lastName, firstName";
}
