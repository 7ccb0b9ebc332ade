#include "employee/accruals/EAccrBankBalance.h"

CEAccrBankBalance::CEAccrBankBalance() {
    TableName = "EAccrBankBalance";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, EffectiveDate, 101) + ' ' + BCode";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by Co, Id, Bcode, EffectiveDate";
}

HRESULT CEAccrBankBalance::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EAccrBankBalance"},
        {1, "EAccrBankBalancePrecalc"},
    };
    return KVTPutModeSelectingTable(*this, mode, kTables, false);
}
