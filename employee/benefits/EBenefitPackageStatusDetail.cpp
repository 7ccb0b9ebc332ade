#include "employee/benefits/EBenefitPackageStatusDetail.h"

CEBenefitPackageStatusDetail::CEBenefitPackageStatusDetail() {
    TableName = "EBenefitPackageStatusDetail";
    ParentFieldName1 = "PACKAGEGUID";
    GuidColumnName = "GUIDFIELD";
}
