// CEWorkComp: a workers' compensation line of a paycheck (table "EWorkComp").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEWorkComp : public KVT_ENTITY_BASE(CEWorkComp, EWorkComp) {
public:
    KVT_ENTITY_CLASS(CEWorkComp, IKVTEWorkComp, IDR_EWorkComp)

    CEWorkComp();
};
