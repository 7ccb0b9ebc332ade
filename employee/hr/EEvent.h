// CEEvent: an event in an employee's record (table "EEvent").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEEvent : public KVT_ENTITY_BASE(CEEvent, EEvent) {
public:
    KVT_ENTITY_CLASS(CEEvent, IKVTEEvent, IDR_EEvent)

    CEEvent();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
