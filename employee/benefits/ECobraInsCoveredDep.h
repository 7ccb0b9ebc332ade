// CECobraInsCoveredDep: a dependent covered under a COBRA election (table "ECobraInsCoveredDep").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECobraInsCoveredDep : public KVT_ENTITY_BASE(CECobraInsCoveredDep, ECobraInsCoveredDep) {
public:
    KVT_ENTITY_CLASS(CECobraInsCoveredDep, IKVTECobraInsCoveredDep, IDR_ECobraInsCoveredDep)

    CECobraInsCoveredDep();
};
