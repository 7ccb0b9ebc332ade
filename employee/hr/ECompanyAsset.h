// CECompanyAsset: a company asset in an employee's keeping (table "ECompanyAsset").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CECompanyAsset : public KVT_RECORD_BASE(CECompanyAsset, ECompanyAsset) {
public:
    KVT_ENTITY_CLASS(CECompanyAsset, IKVTECompanyAsset, IDR_ECompanyAsset)

    CECompanyAsset();
};
