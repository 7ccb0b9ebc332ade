// CE401k: an employee's 401(k) plan record (table "E401k").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CE401k : public KVT_ENTITY_BASE(CE401k, E401k) {
public:
    KVT_ENTITY_CLASS(CE401k, IKVTE401k, IDR_E401k)

    CE401k();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
