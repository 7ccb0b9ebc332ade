// CELaborDist: a labor distribution line of a paycheck (table "ELaborDist").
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
};
