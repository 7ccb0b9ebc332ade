// CEIns: an insurance enrolment of an employee (table "EIns").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEIns : public KVT_ENTITY_BASE(CEIns, EIns) {
public:
    KVT_ENTITY_CLASS(CEIns, IKVTEIns, IDR_EIns)

    CEIns();
};
