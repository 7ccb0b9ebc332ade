// CEAccrHist: a posting to an employee's accrual (table "EAccrHist", "EAccrHistPrecalc" in
// pre-calculation): its date, transaction type, the hours and dollars it moved and the balances
// after it. The accrual runs post these rows; the accrual hands them out as its History.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CEAccrHist : public KVT_ENTITY_BASE(CEAccrHist, EAccrHist) {
public:
    KVT_ENTITY_CLASS(CEAccrHist, IKVTEAccrHist, IDR_EAccrHist)

    CEAccrHist();

    // The mode chooses the table: 0 "EAccrHist", 1 "EAccrHistPrecalc"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
    // "mm/dd/yyyy-<type>", as "03/31/2024-2C".
    HRESULT ImplDescFieldValue(BSTR* pVal) override;
    // Never refuses a row; the one-letter types "C", "E", "U" and "A" are stored as "2C", "5E",
    // "4U" and "7A".
    HRESULT ImplCanSaveChanges(int* pbCanSave) override;

    // The stored form of a transaction type.
    static CString StoredTransType(const CString& type);
};
