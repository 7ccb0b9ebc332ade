// CESkill: a skill of an employee (table "ESkill").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CESkill : public KVT_RECORD_BASE(CESkill, ESkill) {
public:
    KVT_ENTITY_CLASS(CESkill, IKVTESkill, IDR_ESkill)

    CESkill();
};
