#include "employee/hr/ECostCenterSupervisor.h"

CECostCenterSupervisor::CECostCenterSupervisor() {
    TableName = "ECostCenterSupervisors";
    KeyFieldName = "costCenterLevel";
    Key2FieldName = "costCenterValue";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "name";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by costCenterLevel,costCenterValue,priority";
}
