#include "employee/paysetup/ELaborDist.h"

#include "employee/paysetup/DepositAllocationRules.h"

CELaborDist::CELaborDist() {
    TableName = "ELaborDist";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CALENDARID";
    ParentFieldName3 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
}

HRESULT CELaborDist::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "ELaborDist"},
        {2, "ELaborDistPrecalc"},
    };
    // A mode the record already has goes on unchecked.
    return KVTPutModeSelectingTable(*this, mode, kTables, true);
}

CString CELaborDist::BuildBulkLoadSQL(const char* filter, const char* order) {
    TableName = payrules::LaborDistTable(m_nMode);
    return CKVTEntityBase::BuildBulkLoadSQL(filter, order);
}

HRESULT CELaborDist::ImplCanSaveChanges(int* pVal) { return payrules::LaborDistCanSaveChanges(*this, pVal); }
