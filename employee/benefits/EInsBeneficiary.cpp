#include "employee/benefits/EInsBeneficiary.h"

CEInsBeneficiary::CEInsBeneficiary() {
    TableName = "EInsBeneficiary";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "EINSID";
    ParentFieldName2 = "CO";
    ParentFieldName3 = "ID";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "EINSID";
    DefaultOrderBy = "order by dependentID, startDate";
}
