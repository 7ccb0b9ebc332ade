#include "employee/hr/EDisability.h"

CEDisability::CEDisability() {
    TableName = "EDisability";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "DisabilityCode";
    GuidColumnName = "GUIDFIELD";
}
