// CECostCenterSupervisor: a cost center an employee supervises (table "ECostCenterSupervisors").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECostCenterSupervisor : public KVT_ENTITY_BASE(CECostCenterSupervisor, ECostCenterSupervisor) {
public:
    KVT_ENTITY_CLASS(CECostCenterSupervisor, IKVTECostCenterSupervisor, IDR_ECostCenterSupervisor)

    CECostCenterSupervisor();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
