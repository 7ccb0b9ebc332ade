#include "employee/hr/EEVS.h"

CEEVS::CEEVS() {
    TableName = "EEVS";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
