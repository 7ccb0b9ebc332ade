// CEPWProcessModification: an employee's prevailing-wage processing modification (table
// "EPWProcessModification").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPWProcessModification : public KVT_ENTITY_BASE(CEPWProcessModification, EPWProcessModification) {
public:
    KVT_ENTITY_CLASS(CEPWProcessModification, IKVTEPWProcessModification, IDR_EPWProcessModification)

    CEPWProcessModification();
};
