// CEWarning: a warning given to an employee (table "EWarning").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEWarning : public KVT_ENTITY_BASE(CEWarning, EWarning) {
public:
    KVT_ENTITY_CLASS(CEWarning, IKVTEWarning, IDR_EWarning)

    CEWarning();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
