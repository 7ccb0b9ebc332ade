#include "employee/hr/ECompanyAsset.h"

CECompanyAsset::CECompanyAsset() {
    TableName = "ECompanyAsset";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "assetCode + ' ' + model";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by assetCode";
}
