#include "employee/benefits/ECobraElectionSettingDetail.h"

CECobraElectionSettingDetail::CECobraElectionSettingDetail() {
    TableName = "ECobraElectionSettingDetail";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
