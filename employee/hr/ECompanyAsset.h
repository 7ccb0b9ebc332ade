// CECompanyAsset: a company asset in an employee's keeping (table "ECompanyAsset").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECompanyAsset : public KVT_ENTITY_BASE(CECompanyAsset, ECompanyAsset) {
public:
    KVT_ENTITY_CLASS(CECompanyAsset, IKVTECompanyAsset, IDR_ECompanyAsset)

    CECompanyAsset();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
