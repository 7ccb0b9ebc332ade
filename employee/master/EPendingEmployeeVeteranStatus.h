// CEPendingEmployeeVeteranStatus: the veteran status of a pending employee (table
// "EPendingEmployeeVeteranStatus"). A stored-only record. The type library declares its class, but the
// server's object map has no row for it, so its ProgID is not registered and the server hands out no class
// object for it; code of this server that needs one makes it directly.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPendingEmployeeVeteranStatus
    : public KVT_ENTITY_BASE(CEPendingEmployeeVeteranStatus, EPendingEmployeeVeteranStatus) {
public:
    KVT_ENTITY_CLASS(CEPendingEmployeeVeteranStatus, IKVTEPendingEmployeeVeteranStatus,
                     IDR_EPendingEmployeeVeteranStatus)

    CEPendingEmployeeVeteranStatus();

    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
