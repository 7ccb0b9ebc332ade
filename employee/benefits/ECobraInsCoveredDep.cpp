#include "employee/benefits/ECobraInsCoveredDep.h"

CECobraInsCoveredDep::CECobraInsCoveredDep() {
    TableName = "ECobraInsCoveredDep";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "COBRAELECTIONID";
    DefaultOrderBy = "order by dependentID, startDate";
}
