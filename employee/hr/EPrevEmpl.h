// CEPrevEmpl: a previous employment of an employee (table "EPrevEmpl").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEPrevEmpl : public KVT_RECORD_BASE(CEPrevEmpl, EPrevEmpl) {
public:
    KVT_ENTITY_CLASS(CEPrevEmpl, IKVTEPrevEmpl, IDR_EPrevEmpl)

    CEPrevEmpl();

    // A new previous employer may not be contacted and has not been.
    HRESULT ImplApplyDefaults() override { return ZeroFlags({"canContact", "contacted"}); }
};
