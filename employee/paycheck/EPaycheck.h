// CEPaycheck: a paycheck (table "EPayHist"; the calculation mode selects its twins), with its
// detail lines as a child collection.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CEPaycheck : public KVT_ENTITY_BASE(CEPaycheck, EPaycheck), public IKVTEPaycheckInterop {
public:
    KVT_ENTITY_CLASS_EX(CEPaycheck, IKVTEPaycheck, IDR_EPaycheck, IKVTEPaycheckInterop)

    CEPaycheck();

    // The mode chooses the table: 0 "EPayHist", 1 "EPayEntry", 2 "EPayPrecalc", 3 "EPayManual"; any other
    // mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
    ~CEPaycheck() override;

    // The detail lines, loaded on first use and kept until the child collections are reset.
    HRESULT get_Details(IKVTCollection** pVal) override;

    // A copy of a paycheck carries copies of its detail lines.
    HRESULT ImplClone(int bNewId, IKVTEntity** ppClone) override;
    HRESULT KillChildCollections() override;

    // IKVTEPaycheckInterop: the calculation's own entry points come with the paycheck calculation.
    HRESULT get_Company(IKVTEntity** pVal) override { return NotYet(pVal); }
    HRESULT get_Employee(IKVTEntity** pVal) override { return NotYet(pVal); }
    HRESULT I_RecalcTaxes() override { return E_NOTIMPL; }
    HRESULT I_AddPayDetail(IKVTEntity*, IKVTEntity** createdDetail) override { return NotYet(createdDetail); }
    HRESULT I_TaxAutoMakeup(BSTR, double, LONG* makeupEnabled) override {
        if (makeupEnabled) *makeupEnabled = 0;
        return E_NOTIMPL;
    }

private:
    static HRESULT NotYet(IKVTEntity** pVal) {
        if (pVal) *pVal = nullptr;
        return E_NOTIMPL;
    }
    HRESULT LoadDetails();
    // Copies every line of this paycheck's details into the copy's, which is emptied first
    // without deleting its rows.
    HRESULT CloneDetailsInto(IKVTEntity* copy, int bNewId);

    IKVTCollection* m_pDetails = nullptr;  // counted
};
