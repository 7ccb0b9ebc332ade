// CELeave: a leave of absence of an employee (table "ELeave").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CELeave : public KVT_ENTITY_BASE(CELeave, ELeave) {
public:
    KVT_ENTITY_CLASS(CELeave, IKVTELeave, IDR_ELeave)

    CELeave();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
