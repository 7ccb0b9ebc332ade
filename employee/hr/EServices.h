// CEServices: a service of an employee (table "EServices").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEServices : public KVT_ENTITY_BASE(CEServices, EServices) {
public:
    KVT_ENTITY_CLASS(CEServices, IKVTEServices, IDR_EServices)

    CEServices();
};
