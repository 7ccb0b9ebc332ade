// CEDisability: a disability record of an employee (table "EDisability").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDisability : public KVT_ENTITY_BASE(CEDisability, EDisability) {
public:
    KVT_ENTITY_CLASS(CEDisability, IKVTEDisability, IDR_EDisability)

    CEDisability();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
