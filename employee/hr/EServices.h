// CEServices: a service of an employee (table "EServices").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEServices : public KVT_RECORD_BASE(CEServices, EServices) {
public:
    KVT_ENTITY_CLASS(CEServices, IKVTEServices, IDR_EServices)

    CEServices();

    // A service entry takes the framework's own defaults.
    HRESULT ImplApplyDefaults() override { return CKVTEntityBase::ImplApplyDefaults(); }
};
