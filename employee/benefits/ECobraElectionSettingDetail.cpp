#include "employee/benefits/ECobraElectionSettingDetail.h"

CECobraElectionSettingDetail::CECobraElectionSettingDetail() {
    TableName = "ECobraElectionSettingDetail";
    KeyFieldName = "cobraEventID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "det + detCode + ' - ' + benefitType";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by cobraEventID,benefitType,det,detCode";
}
