// CEAccrBalanceHistory: a balance change of an accrual (table "EAccrBalanceHistory").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAccrBalanceHistory : public KVT_ENTITY_BASE(CEAccrBalanceHistory, EAccrBalanceHistory) {
public:
    KVT_ENTITY_CLASS(CEAccrBalanceHistory, IKVTEAccrBalanceHistory, IDR_EAccrBalanceHistory)

    CEAccrBalanceHistory();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
