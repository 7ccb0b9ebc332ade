#include "employee/hr/EEdu.h"

CEEdu::CEEdu() {
    TableName = "EEdu";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "school";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by school";
}
