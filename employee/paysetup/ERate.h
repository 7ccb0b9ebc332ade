// CERate: a pay rate of an employee (table "ERate").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CERate : public KVT_ENTITY_BASE(CERate, ERate) {
public:
    KVT_ENTITY_CLASS(CERate, IKVTERate, IDR_ERate)

    CERate();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
