// CECobraEvent: a COBRA event of an employee (table "ECobraEvent").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECobraEvent : public KVT_ENTITY_BASE(CECobraEvent, ECobraEvent) {
public:
    KVT_ENTITY_CLASS(CECobraEvent, IKVTECobraEvent, IDR_ECobraEvent)

    CECobraEvent();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
