#include "employee/paysetup/EAccrBalanceHistory.h"

#include "platform/atl/objectrow.h"

CEAccrBalanceHistory::CEAccrBalanceHistory() {
    TableName = "EAccrBalanceHistory";
    ParentFieldName1 = "EAccrId";
    GuidColumnName = "GUIDFIELD";
}

VOSK_OBJECT_ROW(CLSID_EAccrBalanceHistory, CEAccrBalanceHistory);
