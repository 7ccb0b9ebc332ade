// CEOsha: an OSHA case of an employee (table "EOsha").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEOsha : public KVT_ENTITY_BASE(CEOsha, EOsha) {
public:
    KVT_ENTITY_CLASS(CEOsha, IKVTEOsha, IDR_EOsha)

    CEOsha();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
