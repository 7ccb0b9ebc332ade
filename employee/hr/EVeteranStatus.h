// CEVeteranStatus: the veteran status of an employee (table "EVeteranStatus").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEVeteranStatus : public KVT_RECORD_BASE(CEVeteranStatus, EVeteranStatus) {
public:
    KVT_ENTITY_CLASS(CEVeteranStatus, IKVTEVeteranStatus, IDR_EVeteranStatus)

    CEVeteranStatus();
};
