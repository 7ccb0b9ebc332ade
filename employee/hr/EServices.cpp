#include "employee/hr/EServices.h"

CEServices::CEServices() {
    TableName = "EServices";
    KeyFieldName = "service";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "status";
    GuidColumnName = "SERVICEID";
}
