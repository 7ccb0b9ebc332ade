// CEEmerg: an emergency contact of an employee (table "EEmerg").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEEmerg : public KVT_RECORD_BASE(CEEmerg, EEmerg) {
public:
    KVT_ENTITY_CLASS(CEEmerg, IKVTEEmerg, IDR_EEmerg)

    CEEmerg();
};
