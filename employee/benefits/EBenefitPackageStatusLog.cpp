#include "employee/benefits/EBenefitPackageStatusLog.h"

CEBenefitPackageStatusLog::CEBenefitPackageStatusLog() {
    TableName = "EBenefitPackageStatusLog";
    ParentFieldName1 = "PACKAGEGUID";
    GuidColumnName = "GUIDFIELD";
}
