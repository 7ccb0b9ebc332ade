// CEAccrHist: a posting to an employee's accrual (table "EAccrHist").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CEAccrHist : public KVT_ENTITY_BASE(CEAccrHist, EAccrHist) {
public:
    KVT_ENTITY_CLASS(CEAccrHist, IKVTEAccrHist, IDR_EAccrHist)

    CEAccrHist();

    // The mode chooses the table: 0 "EAccrHist", 1 "EAccrHistPrecalc"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
};
