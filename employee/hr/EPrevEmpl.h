// CEPrevEmpl: a previous employment of an employee (table "EPrevEmpl").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPrevEmpl : public KVT_ENTITY_BASE(CEPrevEmpl, EPrevEmpl) {
public:
    KVT_ENTITY_CLASS(CEPrevEmpl, IKVTEPrevEmpl, IDR_EPrevEmpl)

    CEPrevEmpl();
};
