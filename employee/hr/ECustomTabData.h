// CECustomTabData: a custom tab value of an employee (table "ECustomTabData").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CECustomTabData : public KVT_RECORD_BASE(CECustomTabData, ECustomTabData) {
public:
    KVT_ENTITY_CLASS(CECustomTabData, IKVTECustomTabData, IDR_ECustomTabData)

    CECustomTabData();
};
