#include "employee/paycheck/EPaycheckDetail.h"

CEPaycheckDetail::CEPaycheckDetail() {
    TableName = "EPayHistDetail";
    KeyFieldName = "subTrans";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
    DefaultOrderBy = "ORDER BY subTrans";
}

HRESULT CEPaycheckDetail::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EPayHistDetail"},
        {1, "EPayEntryDetail"},
        {2, "EPayPrecalcDetail"},
        {3, "EPayManualDetail"},
    };
    // A mode the record already has goes on unchecked.
    return KVTPutModeSelectingTable(*this, mode, kTables, true);
}
