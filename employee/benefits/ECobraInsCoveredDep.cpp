#include "employee/benefits/ECobraInsCoveredDep.h"

CECobraInsCoveredDep::CECobraInsCoveredDep() {
    TableName = "ECobraInsCoveredDep";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
