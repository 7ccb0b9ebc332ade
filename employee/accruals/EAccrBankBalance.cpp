#include "employee/accruals/EAccrBankBalance.h"

CEAccrBankBalance::CEAccrBankBalance() {
    TableName = "EAccrBankBalance";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}
