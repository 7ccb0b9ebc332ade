// CELeave: a leave of absence of an employee (table "ELeave").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CELeave : public KVT_RECORD_BASE(CELeave, ELeave) {
public:
    KVT_ENTITY_CLASS(CELeave, IKVTELeave, IDR_ELeave)

    CELeave();
};
