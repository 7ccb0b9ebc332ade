#include "employee/paysetup/ELaborDist.h"

#include "employee/paysetup/DepositAllocationRules.h"
#include "platform/atl/objectrow.h"

namespace {

std::atomic<std::uint64_t> g_rowSerials{0};

}  // namespace

CELaborDist::CELaborDist() : m_nSerial(g_rowSerials.fetch_add(1, std::memory_order_relaxed) + 1) {
    TableName = "ELaborDist";
    ParentFieldName1 = "TRANS";
    ParentFieldName2 = "CALENDARID";
    ParentFieldName3 = "CO";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "TRANS";
}

HRESULT CELaborDist::ImplPutMode(LONG mode) {
    Changed();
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

// A field write may give the row other values: the change count moves on first.
HRESULT CELaborDist::ImplPutFieldV(const char* name, VARIANT newVal) {
    Changed();
    return CKVTEntityBase::ImplPutFieldV(name, newVal);
}


HRESULT CELaborDist::StoreFields(const payrecords::FieldWrite* fields, std::size_t count) {
    return Call([&] {
        return payrecords::StoreFields(
            *this, fields, count, [](void* row) { static_cast<CELaborDist*>(row)->Changed(); }, this);
    });
}

VOSK_OBJECT_ROW(CLSID_ELaborDist, CELaborDist);
