#include "employee/hr/ECompanyAsset.h"

#include "platform/atl/objectrow.h"

CECompanyAsset::CECompanyAsset() {
    TableName = "ECompanyAsset";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "assetCode + ' ' + model";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by assetCode";
}

VOSK_OBJECT_ROW(CLSID_ECompanyAsset, CECompanyAsset);
