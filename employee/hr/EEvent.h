// CEEvent: an event in an employee's record (table "EEvent").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEEvent : public KVT_RECORD_BASE(CEEvent, EEvent) {
public:
    KVT_ENTITY_CLASS(CEEvent, IKVTEEvent, IDR_EEvent)

    CEEvent();
};
