// CEEmerg: an emergency contact of an employee (table "EEmerg").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEEmerg : public KVT_ENTITY_BASE(CEEmerg, EEmerg) {
public:
    KVT_ENTITY_CLASS(CEEmerg, IKVTEEmerg, IDR_EEmerg)

    CEEmerg();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
