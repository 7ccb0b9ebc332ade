// CEDisability: a disability record of an employee (table "EDisability").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEDisability : public KVT_RECORD_BASE(CEDisability, EDisability) {
public:
    KVT_ENTITY_CLASS(CEDisability, IKVTEDisability, IDR_EDisability)

    CEDisability();
};
