// CEDept: a department share of an employee (table "EDept").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDept : public KVT_ENTITY_BASE(CEDept, EDept) {
public:
    KVT_ENTITY_CLASS(CEDept, IKVTEDept, IDR_EDept)

    CEDept();
};
