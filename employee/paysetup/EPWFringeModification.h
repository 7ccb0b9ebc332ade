// CEPWFringeModification: an employee's prevailing-wage fringe modification (table "EPWFringeModification").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPWFringeModification : public KVT_ENTITY_BASE(CEPWFringeModification, EPWFringeModification) {
public:
    KVT_ENTITY_CLASS(CEPWFringeModification, IKVTEPWFringeModification, IDR_EPWFringeModification)

    CEPWFringeModification();
};
