#include "employee/benefits/EmployeeACACoverageDependents.h"

#include "platform/atl/objectrow.h"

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

VOSK_OBJECT_ROW(CLSID_EmployeeACACoverageDependents, CEmployeeACACoverageDependents);
