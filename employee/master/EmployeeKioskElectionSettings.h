// CEmployeeKioskElectionSettings: an employee's self-service election settings (table
// "EmployeeKioskElectionSettings"), one record per employee keyed by its identifier.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeKioskElectionSettings
    : public KVT_ENTITY_BASE(CEmployeeKioskElectionSettings, EmployeeKioskElectionSettings) {
public:
    KVT_ENTITY_CLASS(CEmployeeKioskElectionSettings, IKVTEmployeeKioskElectionSettings,
                     IDR_EmployeeKioskElectionSettings)

    CEmployeeKioskElectionSettings();

    // A stored-only record: no defaults, and any content may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
