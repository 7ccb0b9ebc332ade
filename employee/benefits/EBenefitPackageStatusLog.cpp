#include "employee/benefits/EBenefitPackageStatusLog.h"

#include "platform/atl/objectrow.h"

CEBenefitPackageStatusLog::CEBenefitPackageStatusLog() {
    TableName = "EBenefitPackageStatusLog";
    ParentFieldName1 = "PackageGuid";
    ParentFieldName2 = "Co";
    ParentFieldName3 = "id";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "PACKAGEGUID";
    DefaultOrderBy = "order by eventDate, itemDet, itemCode";
}

VOSK_OBJECT_ROW(CLSID_EBenefitPackageStatusLog, CEBenefitPackageStatusLog);
