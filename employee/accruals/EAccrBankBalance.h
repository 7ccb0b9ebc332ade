// CEAccrBankBalance: a banked balance of an employee's accrual code (table "EAccrBankBalance",
// "EAccrBankBalancePrecalc" in pre-calculation): the available and rolled-over hours and dollars
// from an effective date on. The accrual hands them out as its BankBalances and sums them.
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
    // Every row may be saved.
    HRESULT ImplCanSaveChanges(int* pbCanSave) override;
    // A new row holds no hours and no dollars.
    HRESULT ImplApplyDefaults() override;
};
