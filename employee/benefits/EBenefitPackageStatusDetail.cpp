#include "employee/benefits/EBenefitPackageStatusDetail.h"

CEBenefitPackageStatusDetail::CEBenefitPackageStatusDetail() {
    TableName = "EBenefitPackageStatusDetail";
    KeyFieldName = "itemDet";
    Key2FieldName = "itemCode";
    ParentFieldName1 = "PackageGuid";
    ParentFieldName2 = "Co";
    ParentFieldName3 = "id";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "PACKAGEGUID";
    DefaultOrderBy = "order by itemDet, itemCode";
}
