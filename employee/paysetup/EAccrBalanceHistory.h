// CEAccrBalanceHistory: a snapshot of an employee accrual's balances taken by a
// payroll process (table "EAccrBalanceHistory"), linked to the accrual record
// alone.
//
// Most balances travel through the interface typed as dates; the framework
// keeps their numbers unchanged in the table's numeric columns.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAccrBalanceHistory : public KVT_ENTITY_BASE(CEAccrBalanceHistory, EAccrBalanceHistory) {
public:
    KVT_ENTITY_CLASS(CEAccrBalanceHistory, IKVTEAccrBalanceHistory, IDR_EAccrBalanceHistory)

    CEAccrBalanceHistory();

    // A new snapshot has no default values.
    HRESULT ImplApplyDefaults() override { return S_OK; }
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }
};
