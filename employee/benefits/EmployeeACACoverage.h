// CEmployeeACACoverage: an employee's yearly ACA coverage offer (table "EmployeeACACoverage"):
// per month the employee's cost, the offer code and the relief code, with the record's flags and
// its electronic-filing fields, and the people covered (`Dependents`).
//
// The save check refuses inconsistent offers and collects every failed rule's message in
// LastError, in rule order: a negative cost (once), "1I" or "2I" in a year other than 2015 (once
// each), then per month from January a cost with a full-offer code.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeeACACoverage : public KVT_RECORD_BASE(CEmployeeACACoverage, EmployeeACACoverage) {
public:
    KVT_ENTITY_CLASS(CEmployeeACACoverage, IKVTEmployeeACACoverage, IDR_EmployeeACACoverage)

    CEmployeeACACoverage();
    ~CEmployeeACACoverage() override;

    // The covered individuals of this record, loaded once and kept for the record's life.
    HRESULT get_Dependents(IKVTCollection** ppCollection) override;

    // IsCorrection, SelfInsured and AllowRecalc start at 0.
    HRESULT ImplApplyDefaults() override;
    HRESULT ImplCanSaveChanges(int* pVal) override;

private:
    IKVTCollection* m_dependents = nullptr;
};
