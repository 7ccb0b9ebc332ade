// CEDed: an employee's deduction (table "EDed").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDed : public KVT_ENTITY_BASE(CEDed, EDed) {
public:
    KVT_ENTITY_CLASS(CEDed, IKVTEDed, IDR_EDed)

    CEDed();
};
