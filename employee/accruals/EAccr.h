// CEAccr: an employee's accrual record (table "EAccr").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CEAccr : public KVT_ENTITY_BASE(CEAccr, EAccr) {
public:
    KVT_ENTITY_CLASS(CEAccr, IKVTEAccr, IDR_EAccr)

    CEAccr();

    // The mode chooses the table: 0 "EAccr", 1 "EAccrPrecalc"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
};
