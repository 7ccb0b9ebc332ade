// CEmployeeKioskElectionSettings: an employee's self-service election settings (table
// "EmployeeKioskElectionSettings").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeKioskElectionSettings
    : public KVT_ENTITY_BASE(CEmployeeKioskElectionSettings, EmployeeKioskElectionSettings) {
public:
    KVT_ENTITY_CLASS(CEmployeeKioskElectionSettings, IKVTEmployeeKioskElectionSettings,
                     IDR_EmployeeKioskElectionSettings)

    CEmployeeKioskElectionSettings();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
