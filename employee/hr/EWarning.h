// CEWarning: a warning given to an employee (table "EWarning").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEWarning : public KVT_RECORD_BASE(CEWarning, EWarning) {
public:
    KVT_ENTITY_CLASS(CEWarning, IKVTEWarning, IDR_EWarning)

    CEWarning();
};
