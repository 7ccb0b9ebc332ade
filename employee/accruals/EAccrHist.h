// CEAccrHist: a posting to an employee's accrual (table "EAccrHist").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAccrHist : public KVT_ENTITY_BASE(CEAccrHist, EAccrHist) {
public:
    KVT_ENTITY_CLASS(CEAccrHist, IKVTEAccrHist, IDR_EAccrHist)

    CEAccrHist();
};
