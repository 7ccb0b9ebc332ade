#include "employee/paysetup/EAccrBalanceHistory.h"

CEAccrBalanceHistory::CEAccrBalanceHistory() {
    TableName = "EAccrBalanceHistory";
    ParentFieldName1 = "EAccrId";
    GuidColumnName = "GUIDFIELD";
}
