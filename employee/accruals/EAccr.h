// CEAccr: an employee's accrual record (table "EAccr").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAccr : public KVT_ENTITY_BASE(CEAccr, EAccr) {
public:
    KVT_ENTITY_CLASS(CEAccr, IKVTEAccr, IDR_EAccr)

    CEAccr();
};
