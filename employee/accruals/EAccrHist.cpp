#include "employee/accruals/EAccrHist.h"

CEAccrHist::CEAccrHist() {
    TableName = "EAccrHist";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    ParentFieldName3 = "bcode";
    DescFieldName = "CONVERT(varchar, date, 101) + ' ' + transtype + ' ' + convert(varchar, hours)";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by date DESC, process DESC, checkSequence DESC, transType DESC";
}

HRESULT CEAccrHist::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EAccrHist"},
        {1, "EAccrHistPrecalc"},
    };
    return KVTPutModeSelectingTable(*this, mode, kTables, false);
}
