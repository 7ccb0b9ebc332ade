// CEVeteranStatus: the veteran status of an employee (table "EVeteranStatus").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEVeteranStatus : public KVT_ENTITY_BASE(CEVeteranStatus, EVeteranStatus) {
public:
    KVT_ENTITY_CLASS(CEVeteranStatus, IKVTEVeteranStatus, IDR_EVeteranStatus)

    CEVeteranStatus();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
