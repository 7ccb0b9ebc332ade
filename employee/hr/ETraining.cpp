#include "employee/hr/ETraining.h"

CETraining::CETraining() {
    TableName = "ETraining";
    KeyFieldName = "trainingCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "trainingCode";
    GuidColumnName = "GUIDFIELD";
    KeyStartDateName = "startDate";
    KeyEndDateName = "endDate";
    DefaultOrderBy = "order by trainingCode, startDate";
}
