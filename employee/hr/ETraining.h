// CETraining: a training of an employee (table "ETraining").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CETraining : public KVT_ENTITY_BASE(CETraining, ETraining) {
public:
    KVT_ENTITY_CLASS(CETraining, IKVTETraining, IDR_ETraining)

    CETraining();
};
