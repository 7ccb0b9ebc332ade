// CEDep: a dependent of an employee (table "EDep").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDep : public KVT_ENTITY_BASE(CEDep, EDep) {
public:
    KVT_ENTITY_CLASS(CEDep, IKVTEDep, IDR_EDep)

    CEDep();
};
