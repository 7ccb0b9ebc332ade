// CESkill: a skill of an employee (table "ESkill").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CESkill : public KVT_ENTITY_BASE(CESkill, ESkill) {
public:
    KVT_ENTITY_CLASS(CESkill, IKVTESkill, IDR_ESkill)

    CESkill();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
