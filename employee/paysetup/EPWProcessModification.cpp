#include "employee/paysetup/EPWProcessModification.h"

CEPWProcessModification::CEPWProcessModification() {
    TableName = "EPWProcessModification";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "IsNull(DefaultRateGroup,'')";
    GuidColumnName = "GUIDFIELD";
}
