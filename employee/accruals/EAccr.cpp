#include "employee/accruals/EAccr.h"

CEAccr::CEAccr() {
    TableName = "EAccr";
    KeyFieldName = "bcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by bcode, startDate";
}

HRESULT CEAccr::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EAccr"},
        {1, "EAccrPrecalc"},
    };
    return KVTPutModeSelectingTable(*this, mode, kTables, false);
}
