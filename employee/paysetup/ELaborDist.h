// CELaborDist: a labor distribution line of a paycheck (table "ELaborDist", or its twin
// "ELaborDistPrecalc" in the payroll pre-calculation mode).
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CELaborDist : public KVT_ENTITY_BASE(CELaborDist, ELaborDist) {
public:
    KVT_ENTITY_CLASS(CELaborDist, IKVTELaborDist, IDR_ELaborDist)

    CELaborDist();

    // The mode chooses the table: 0 "ELaborDist", 2 "ELaborDistPrecalc"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
    // Reads the table of the current mode, however the mode was set.
    CString BuildBulkLoadSQL(const char* filter, const char* order) override;
    // Every row may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override;
};
