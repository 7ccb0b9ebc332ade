// CECostCenterSupervisor: a cost center an employee supervises (table "ECostCenterSupervisors").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CECostCenterSupervisor : public KVT_RECORD_BASE(CECostCenterSupervisor, ECostCenterSupervisor) {
public:
    KVT_ENTITY_CLASS(CECostCenterSupervisor, IKVTECostCenterSupervisor, IDR_ECostCenterSupervisor)

    CECostCenterSupervisor();

    // The name of the employee whose identifier the row's ID holds, as the company's employee list
    // describes that employee; empty when the row has no ID or the company cannot name it.
    HRESULT get_supervisorName(BSTR* pVal) override;
};
