// CEFringe: a fringe benefit of an employee (table "EFringe").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEFringe : public KVT_ENTITY_BASE(CEFringe, EFringe) {
public:
    KVT_ENTITY_CLASS(CEFringe, IKVTEFringe, IDR_EFringe)

    CEFringe();
};
