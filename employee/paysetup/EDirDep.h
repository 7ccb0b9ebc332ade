// CEDirDep: a direct deposit of an employee (table "EDirDep").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDirDep : public KVT_ENTITY_BASE(CEDirDep, EDirDep) {
public:
    KVT_ENTITY_CLASS(CEDirDep, IKVTEDirDep, IDR_EDirDep)

    CEDirDep();
};
