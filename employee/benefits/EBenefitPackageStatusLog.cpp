#include "employee/benefits/EBenefitPackageStatusLog.h"

CEBenefitPackageStatusLog::CEBenefitPackageStatusLog() {
    TableName = "EBenefitPackageStatusLog";
    ParentFieldName1 = "PackageGuid";
    ParentFieldName2 = "Co";
    ParentFieldName3 = "id";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "PACKAGEGUID";
    DefaultOrderBy = "order by eventDate, itemDet, itemCode";
}
