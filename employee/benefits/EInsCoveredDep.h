// CEInsCoveredDep: a dependent covered by an insurance enrolment (table "EInsCoveredDep").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEInsCoveredDep : public KVT_ENTITY_BASE(CEInsCoveredDep, EInsCoveredDep) {
public:
    KVT_ENTITY_CLASS(CEInsCoveredDep, IKVTEInsCoveredDep, IDR_EInsCoveredDep)

    CEInsCoveredDep();
};
