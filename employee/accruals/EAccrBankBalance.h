// CEAccrBankBalance: a banked accrual balance of an employee (table "EAccrBankBalance").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CEAccrBankBalance : public KVT_ENTITY_BASE(CEAccrBankBalance, EAccrBankBalance) {
public:
    KVT_ENTITY_CLASS(CEAccrBankBalance, IKVTEAccrBankBalance, IDR_EAccrBankBalance)

    CEAccrBankBalance();

    // The mode chooses the table: 0 "EAccrBankBalance", 1 "EAccrBankBalancePrecalc"; any other mode is
    // E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
};
