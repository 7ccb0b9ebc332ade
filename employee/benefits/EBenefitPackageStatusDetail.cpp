#include "employee/benefits/EBenefitPackageStatusDetail.h"

#include "platform/atl/objectrow.h"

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

VOSK_OBJECT_ROW(CLSID_EBenefitPackageStatusDetail, CEBenefitPackageStatusDetail);
